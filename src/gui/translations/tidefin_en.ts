<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name>CoreText</name>
    <message>
        <source>视频</source>
        <translation>Video</translation>
    </message>
    <message>
        <source>音频</source>
        <translation>Audio</translation>
    </message>
    <message>
        <source>手机3GP- 单声道Mono (*.3gp)</source>
        <translation>Mobile 3GP - Mono (*.3gp)</translation>
    </message>
    <message>
        <source>手机3GP - 双声道Stereo(*.3gp)</source>
        <translation>Mobile 3GP - Stereo (*.3gp)</translation>
    </message>
    <message>
        <source>手机3GP - 单声道Mono (*.3g2)</source>
        <translation>Mobile 3GP - Mono (*.3g2)</translation>
    </message>
    <message>
        <source>手机3GP - 双声道Stereo (*.3g2)</source>
        <translation>Mobile 3GP - Stereo (*.3g2)</translation>
    </message>
    <message>
        <source>正在转换</source>
        <translation>Converting</translation>
    </message>
    <message>
        <source>已转换</source>
        <translation>Converted</translation>
    </message>
    <message>
        <source>文件</source>
        <translation>File</translation>
    </message>
    <message>
        <source>大小</source>
        <translation>Size</translation>
    </message>
    <message>
        <source>目标</source>
        <translation>Target</translation>
    </message>
    <message>
        <source>目标大小</source>
        <translation>Target size</translation>
    </message>
    <message>
        <source>目标输出配置</source>
        <translation>Output profile</translation>
    </message>
    <message>
        <source>时长</source>
        <translation>Duration</translation>
    </message>
    <message>
        <source>进度</source>
        <translation>Progress</translation>
    </message>
    <message>
        <source>比特率(kbs)</source>
        <translation>Bit rate (kbit/s)</translation>
    </message>
    <message>
        <source>剩余时间</source>
        <translation>Time left</translation>
    </message>
    <message>
        <source>已用时间</source>
        <translation>Time used</translation>
    </message>
    <message>
        <source>日期</source>
        <translation>Date</translation>
    </message>
    <message>
        <source>running</source>
        <translation>running</translation>
    </message>
    <message>
        <source>paused</source>
        <translation>paused</translation>
    </message>
    <message>
        <source>interrupted</source>
        <translation>interrupted</translation>
    </message>
    <message>
        <source>error</source>
        <translation>error</translation>
    </message>
    <message>
        <source>finished</source>
        <translation>finished</translation>
    </message>
</context>
<context>
    <name>SourceCheck</name>
    <message>
        <source>打不开 %1：%2</source>
        <translation>Cannot open %1: %2</translation>
    </message>
    <message>
        <source>文件不存在。</source>
        <translation>The file does not exist.</translation>
    </message>
    <message>
        <source>这是一个文件夹，不是文件。</source>
        <translation>This is a folder, not a file.</translation>
    </message>
    <message>
        <source>这不是普通文件。</source>
        <translation>This is not a regular file.</translation>
    </message>
    <message>
        <source>没有读取这个文件的权限。</source>
        <translation>You have no permission to read this file.</translation>
    </message>
    <message>
        <source>不支持的文件格式：其中没有可以转换的视频或音频。</source>
        <translation>Unsupported file format: it holds no video or audio that can be converted.</translation>
    </message>
</context>
<context>
    <name>main</name>
    <message>
        <source>Tidefin免费视频格式转换器</source>
        <translation>Tidefin Free Video Converter</translation>
    </message>
    <message>
        <source>要转换的文件</source>
        <translation>the file to convert</translation>
    </message>
</context>
<context>
    <name>tidefin::gui::AboutBox</name>
    <message>
        <source>About...</source>
        <translation>About...</translation>
    </message>
    <message>
        <source>Tidefin免费视频转换器 %1</source>
        <translation>Tidefin Free Video Converter %1</translation>
    </message>
    <message>
        <source>媒体库: %1; Qt %2</source>
        <translation>Media libraries: %1; Qt %2</translation>
    </message>
</context>
<context>
    <name>tidefin::gui::CategoryDialog</name>
    <message>
        <source>New Category</source>
        <translation>New Category</translation>
    </message>
    <message>
        <source>Category Properties</source>
        <translation>Category Properties</translation>
    </message>
    <message>
        <source>名称</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>路径:</source>
        <translation>Folder:</translation>
    </message>
    <message>
        <source>添加</source>
        <translation>Add</translation>
    </message>
    <message>
        <source>放弃</source>
        <translation>Cancel</translation>
    </message>
</context>
<context>
    <name>tidefin::gui::CategoryPicker</name>
    <message>
        <source>(输出文件夹)</source>
        <translation>(the output folder)</translation>
    </message>
</context>
<context>
    <name>tidefin::gui::ColorBox</name>
    <message>
        <source>自定义...</source>
        <translation>Custom...</translation>
    </message>
    <message>
        <source>自定义颜色</source>
        <translation>Custom Color</translation>
    </message>
</context>
<context>
    <name>tidefin::gui::DeleteDialog</name>
    <message>
        <source>删除原文件</source>
        <translation>Delete the source files</translation>
    </message>
    <message>
        <source>删除转换完的文件</source>
        <translation>Delete the converted files</translation>
    </message>
    <message>
        <source>提示框</source>
        <translation>Confirm</translation>
    </message>
    <message>
        <source>删除所选？？</source>
        <translation>Delete the selected tasks?</translation>
    </message>
    <message>
        <source>是</source>
        <translation>Yes</translation>
    </message>
    <message>
        <source>否</source>
        <translation>No</translation>
    </message>
</context>
<context>
    <name>tidefin::gui::DesktopAlert</name>
    <message>
        <source>Folder</source>
        <translation>Folder</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>转换完成</source>
        <translation>Conversion finished</translation>
    </message>
    <message>
        <source>%1 点我打开文件目录.</source>
        <translation>%1 Click here to open its folder.</translation>
    </message>
    <message>
        <source>%1 does not exists.</source>
        <translation>%1 does not exist.</translation>
    </message>
</context>
<context>
    <name>tidefin::gui::FileNameEdit</name>
    <message>
        <source>选择文件</source>
        <translation>Choose File</translation>
    </message>
</context>
<context>
    <name>tidefin::gui::FolderEdit</name>
    <message>
        <source>浏览</source>
        <translation>Browse</translation>
    </message>
    <message>
        <source>选择文件夹</source>
        <translation>Choose a folder</translation>
    </message>
</context>
<context>
    <name>tidefin::gui::LogoDialog</name>
    <message>
        <source>选择文件</source>
        <translation>Choose File</translation>
    </message>
    <message>
        <source>添加LOGO</source>
        <translation>Add Logo</translation>
    </message>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>放弃</source>
        <translation>Cancel</translation>
    </message>
</context>
<context>
    <name>tidefin::gui::MainWindow</name>
    <message>
        <source>Tidefin免费视频格式转换器</source>
        <translation>Tidefin Free Video Converter</translation>
    </message>
    <message>
        <source>添加任务</source>
        <translation>Add Task</translation>
    </message>
    <message>
        <source>开始转换文件的第一步</source>
        <translation>The first step of converting a file</translation>
    </message>
    <message>
        <source>开始转换</source>
        <translation>Start</translation>
    </message>
    <message>
        <source>继续转换</source>
        <translation>Continue</translation>
    </message>
    <message>
        <source>暂停</source>
        <translation>Pause</translation>
    </message>
    <message>
        <source>停止</source>
        <translation>Stop</translation>
    </message>
    <message>
        <source>完成后关机</source>
        <translation>Shut Down When Done</translation>
    </message>
    <message>
        <source>详细设置</source>
        <translation>Options...</translation>
    </message>
    <message>
        <source>关于Tidefin...</source>
        <translation>About Tidefin...</translation>
    </message>
    <message>
        <source>退出</source>
        <translation>Exit</translation>
    </message>
    <message>
        <source>打开文件夹</source>
        <translation>Open Folder</translation>
    </message>
    <message>
        <source>新建分类</source>
        <translation>New Category</translation>
    </message>
    <message>
        <source>删除</source>
        <translation>Delete</translation>
    </message>
    <message>
        <source>属性</source>
        <translation>Properties</translation>
    </message>
    <message>
        <source>删除任务(&amp;D)</source>
        <translation>&amp;Delete Task(s)</translation>
    </message>
    <message>
        <source>打开原文件</source>
        <translation>Open Source File</translation>
    </message>
    <message>
        <source>打开已经转换完成的文件</source>
        <translation>Open Converted File</translation>
    </message>
    <message>
        <source>打开已完成文件夹</source>
        <translation>Show Converted File in Folder</translation>
    </message>
    <message>
        <source>清除LOG记录</source>
        <translation>Clear Log</translation>
    </message>
    <message>
        <source>文件(&amp;F)</source>
        <translation>&amp;File</translation>
    </message>
    <message>
        <source>设置(&amp;S)</source>
        <translation>&amp;Settings</translation>
    </message>
    <message>
        <source>帮助(&amp;H)</source>
        <translation>&amp;Help</translation>
    </message>
    <message>
        <source>工具栏</source>
        <translation>Toolbar</translation>
    </message>
    <message>
        <source>Logs</source>
        <translation>Logs</translation>
    </message>
    <message>
        <source>Do you want to delete the selected category?</source>
        <translation>Do you want to delete the selected category?</translation>
    </message>
    <message>
        <source>正在转换，确定退出?</source>
        <translation>Conversions are running. Stop them and exit?</translation>
    </message>
</context>
<context>
    <name>tidefin::gui::NewConversionWizard</name>
    <message>
        <source>转换向导</source>
        <translation>Conversion Wizard</translation>
    </message>
    <message>
        <source>&lt; 返回</source>
        <translation>&lt; Back</translation>
    </message>
    <message>
        <source>更多设置</source>
        <translation>More Settings</translation>
    </message>
    <message>
        <source>开始转换(&amp;S)</source>
        <translation>&amp;Start Conversion</translation>
    </message>
    <message>
        <source>放弃</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>转换向导：先“输入文件” 再选择 “输出配置” 最后点 “开始转换”</source>
        <translation>Conversion wizard: choose the input file, then the output profile, then click &quot;Start Conversion&quot;</translation>
    </message>
    <message>
        <source>浏览</source>
        <translation>Browse</translation>
    </message>
    <message>
        <source>输入文件:</source>
        <translation>Input file:</translation>
    </message>
    <message>
        <source>选择要转换的文件</source>
        <translation>Choose the file to convert</translation>
    </message>
    <message>
        <source>视频文件</source>
        <translation>Video File</translation>
    </message>
    <message>
        <source>光驱:</source>
        <translation>Drive:</translation>
    </message>
    <message>
        <source>标题:</source>
        <translation>Title:</translation>
    </message>
    <message>
        <source>视角:</source>
        <translation>Angle:</translation>
    </message>
    <message>
        <source>开始节:</source>
        <translation>First chapter:</translation>
    </message>
    <message>
        <source>终了节:</source>
        <translation>Last chapter:</translation>
    </message>
    <message>
        <source>选择DVD文件夹</source>
        <translation>Choose a DVD folder</translation>
    </message>
    <message>
        <source>选择光盘映像</source>
        <translation>Choose a disc image</translation>
    </message>
    <message>
        <source>DVD</source>
        <translation>DVD</translation>
    </message>
    <message>
        <source>分类:</source>
        <translation>Category:</translation>
    </message>
    <message>
        <source>输出配置:</source>
        <translation>Output profile:</translation>
    </message>
    <message>
        <source>保存为</source>
        <translation>Save As</translation>
    </message>
    <message>
        <source>保存路径:</source>
        <translation>Save to:</translation>
    </message>
    <message>
        <source>DVD文件夹 (VIDEO_TS)…</source>
        <translation>DVD folder (VIDEO_TS)…</translation>
    </message>
    <message>
        <source>光盘映像 (ISO)…</source>
        <translation>Disc image (ISO)…</translation>
    </message>
    <message>
        <source>打不开DVD 请弹出光驱关闭光驱重试</source>
        <translation>Cannot open the DVD. Eject the disc, close the drive and try again.</translation>
    </message>
    <message>
        <source>这个输出配置写 %1 文件，保存路径 %2 的扩展名却不是 %1。仍然用这个名字保存吗？</source>
        <translation>This profile writes %1 files, but the save path %2 does not end in %1. Save under this name all the same?</translation>
    </message>
    <message>
        <source>高级设置</source>
        <translation>Advanced Settings</translation>
    </message>
    <message>
        <source>新建</source>
        <translation>New</translation>
    </message>
    <message>
        <source>New Filter</source>
        <translation>New Filter</translation>
    </message>
    <message>
        <source>New Standard Filters</source>
        <translation>New Standard Filters</translation>
    </message>
    <message>
        <source>New Logo Filter</source>
        <translation>New Logo Filter</translation>
    </message>
    <message>
        <source>New Overlay Text Filter</source>
        <translation>New Overlay Text Filter</translation>
    </message>
    <message>
        <source>New Subtitle Filter</source>
        <translation>New Subtitle Filter</translation>
    </message>
    <message>
        <source>编辑</source>
        <translation>Edit</translation>
    </message>
    <message>
        <source>Edit Filter</source>
        <translation>Edit Filter</translation>
    </message>
    <message>
        <source>删除</source>
        <translation>Delete</translation>
    </message>
    <message>
        <source>Delete Filter</source>
        <translation>Delete Filter</translation>
    </message>
    <message>
        <source>剪辑的结束时间必须在开始时间之后。</source>
        <translation>The end of the trimmed range must come after its start.</translation>
    </message>
    <message>
        <source>保存路径不能是输入文件本身。</source>
        <translation>The target cannot be the input file itself.</translation>
    </message>
    <message>
        <source>文件 %1 已经存在，要替换它吗？</source>
        <translation>The file %1 exists. Replace it?</translation>
    </message>
    <message>
        <source>编辑配置</source>
        <translation>Edit Profile</translation>
    </message>
    <message>
        <source>预览窗口</source>
        <translation>Preview</translation>
    </message>
    <message>
        <source>设置开始点</source>
        <translation>Mark the start</translation>
    </message>
    <message>
        <source>设置结束点</source>
        <translation>Mark the end</translation>
    </message>
</context>
<context>
    <name>tidefin::gui::OptionsDialog</name>
    <message>
        <source>完成后右下角提示</source>
        <translation>Show an alert when a conversion finishes</translation>
    </message>
    <message>
        <source>设置</source>
        <translation>Options</translation>
    </message>
    <message>
        <source>General</source>
        <translation>General</translation>
    </message>
    <message>
        <source>Performance</source>
        <translation>Performance</translation>
    </message>
    <message>
        <source>输出文件夹</source>
        <translation>Output folder</translation>
    </message>
    <message>
        <source>线程速度</source>
        <translation>Process priority</translation>
    </message>
    <message>
        <source>低</source>
        <translation>Low</translation>
    </message>
    <message>
        <source>高</source>
        <translation>High</translation>
    </message>
    <message>
        <source>CPU数</source>
        <translation>Codec threads</translation>
    </message>
    <message>
        <source>Automatic(use all CPU(s))</source>
        <translation>Automatic(use all CPU(s))</translation>
    </message>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>关闭</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>最低</source>
        <translation>Lowest</translation>
    </message>
    <message>
        <source>低于正常</source>
        <translation>Below normal</translation>
    </message>
    <message>
        <source>正常</source>
        <translation>Normal</translation>
    </message>
    <message>
        <source>高于正常</source>
        <translation>Above normal</translation>
    </message>
    <message>
        <source>实时</source>
        <translation>Real time</translation>
    </message>
    <message>
        <source>现在生效的优先级: %1</source>
        <translation>Priority in force: %1</translation>
    </message>
    <message>
        <source>系统不允许把优先级提高到“%1”，现在生效的优先级是“%2”。</source>
        <translation>The system does not allow raising the priority to &quot;%1&quot;; the priority in force is &quot;%2&quot;.</translation>
    </message>
</context>
<context>
    <name>tidefin::gui::OverlayTextDialog</name>
    <message>
        <source>背景颜色</source>
        <translation>Background color</translation>
    </message>
    <message>
        <source>在右侧
输入文字</source>
        <translation>Enter the text
on the right</translation>
    </message>
    <message>
        <source>字体文件</source>
        <translation>Font file</translation>
    </message>
    <message>
        <source>字体颜色</source>
        <translation>Font color</translation>
    </message>
    <message>
        <source>字体大小</source>
        <translation>Font size</translation>
    </message>
    <message>
        <source>文字水印</source>
        <translation>Text Watermark</translation>
    </message>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>放弃</source>
        <translation>Cancel</translation>
    </message>
</context>
<context>
    <name>tidefin::gui::ProfileEditor</name>
    <message>
        <source>输出配置设置</source>
        <translation>Output Profile Settings</translation>
    </message>
    <message>
        <source>新建音频配置</source>
        <translation>New Audio</translation>
    </message>
    <message>
        <source>New Audio Profile</source>
        <translation>New Audio Profile</translation>
    </message>
    <message>
        <source>新建视频配置</source>
        <translation>New Video</translation>
    </message>
    <message>
        <source>New Video Profile</source>
        <translation>New Video Profile</translation>
    </message>
    <message>
        <source>删除配置</source>
        <translation>Delete</translation>
    </message>
    <message>
        <source>Delete Profile</source>
        <translation>Delete Profile</translation>
    </message>
    <message>
        <source>保存并关闭</source>
        <translation>Save and Exit</translation>
    </message>
    <message>
        <source>Save and Exit</source>
        <translation>Save and Exit</translation>
    </message>
    <message>
        <source>Are you sure to delete the profile?</source>
        <translation>Are you sure you want to delete the profile?</translation>
    </message>
</context>
<context>
    <name>tidefin::gui::ProfileFrame</name>
    <message>
        <source>格式描述</source>
        <translation>Description</translation>
    </message>
    <message>
        <source>格式后缀</source>
        <translation>Extension</translation>
    </message>
    <message>
        <source>文件格式</source>
        <translation>File format</translation>
    </message>
    <message>
        <source>音频设置</source>
        <translation>Audio Settings</translation>
    </message>
    <message>
        <source>采样率</source>
        <translation>Sample rate</translation>
    </message>
    <message>
        <source>音频编码器</source>
        <translation>Audio encoder</translation>
    </message>
    <message>
        <source>声道</source>
        <translation>Channels</translation>
    </message>
    <message>
        <source>音频码率(kbps)</source>
        <translation>Audio bit rate (kbit/s)</translation>
    </message>
    <message>
        <source>视频设置</source>
        <translation>Video Settings</translation>
    </message>
    <message>
        <source>屏幕尺寸</source>
        <translation>Frame size</translation>
    </message>
    <message>
        <source>视频编码器</source>
        <translation>Video encoder</translation>
    </message>
    <message>
        <source>帧率</source>
        <translation>Frame rate</translation>
    </message>
    <message>
        <source>视频码率(kbps)</source>
        <translation>Video bit rate (kbit/s)</translation>
    </message>
</context>
<context>
    <name>tidefin::gui::QtHost</name>
    <message>
        <source>Error</source>
        <translation>Error</translation>
    </message>
    <message>
        <source>Information</source>
        <translation>Information</translation>
    </message>
    <message>
        <source>Warning</source>
        <translation>Warning</translation>
    </message>
</context>
<context>
    <name>tidefin::gui::SubtitleDialog</name>
    <message>
        <source>文件路径</source>
        <translation>Subtitle file</translation>
    </message>
    <message>
        <source>字体路径</source>
        <translation>Font file</translation>
    </message>
    <message>
        <source>字体颜色</source>
        <translation>Font color</translation>
    </message>
    <message>
        <source>代码页</source>
        <translation>Code page</translation>
    </message>
    <message>
        <source>字幕</source>
        <translation>Subtitle</translation>
    </message>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>放弃</source>
        <translation>Cancel</translation>
    </message>
</context>
<context>
    <name>tidefin::gui::TFramePreview</name>
    <message>
        <source>时间范围设置</source>
        <translation>Time range</translation>
    </message>
    <message>
        <source>预览</source>
        <translation>Preview</translation>
    </message>
    <message>
        <source>播放</source>
        <translation>Play</translation>
    </message>
    <message>
        <source>设置剪切用开始点</source>
        <translation>Mark where the part to convert starts</translation>
    </message>
    <message>
        <source>设置剪切用结束点</source>
        <translation>Mark where the part to convert ends</translation>
    </message>
    <message>
        <source>起点[%1]</source>
        <translation>Start[%1]</translation>
    </message>
    <message>
        <source>终点[%1]</source>
        <translation>End[%1]</translation>
    </message>
    <message>
        <source>打不开 %1!</source>
        <translation>Cannot open %1!</translation>
    </message>
    <message>
        <source>Play</source>
        <translation>Play</translation>
    </message>
    <message>
        <source>Pause</source>
        <translation>Pause</translation>
    </message>
    <message>
        <source>播放位置: %1 总时长: %2</source>
        <translation>Position: %1 Length: %2</translation>
    </message>
    <message>
        <source>(没有声音输出设备)</source>
        <translation>(no sound output device)</translation>
    </message>
    <message>
        <source>开始点</source>
        <translation>Set start</translation>
    </message>
    <message>
        <source>结束点</source>
        <translation>Set end</translation>
    </message>
</context>
<context>
    <name>tidefin::gui::VideoInfoFrame</name>
    <message>
        <source>视频信息</source>
        <translation>Video</translation>
    </message>
    <message>
        <source>视频编码器</source>
        <translation>Video encoder</translation>
    </message>
    <message>
        <source>帧率</source>
        <translation>Frame rate</translation>
    </message>
    <message>
        <source>屏幕尺寸</source>
        <translation>Frame size</translation>
    </message>
    <message>
        <source>视频码率(kbps)</source>
        <translation>Video bit rate (kbit/s)</translation>
    </message>
    <message>
        <source>音频信息</source>
        <translation>Audio</translation>
    </message>
    <message>
        <source>音频编码器</source>
        <translation>Audio encoder</translation>
    </message>
    <message>
        <source>声道</source>
        <translation>Channels</translation>
    </message>
    <message>
        <source>采样率</source>
        <translation>Sample rate</translation>
    </message>
    <message>
        <source>音频码率(kbps)</source>
        <translation>Audio bit rate (kbit/s)</translation>
    </message>
    <message>
        <source>mono</source>
        <translation>mono</translation>
    </message>
    <message>
        <source>stereo</source>
        <translation>stereo</translation>
    </message>
</context>
</TS>
