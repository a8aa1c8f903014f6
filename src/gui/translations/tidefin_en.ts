<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name>CoreText</name>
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
        <source>finished</source>
        <translation>finished</translation>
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
    <name>tidefin::gui::NewConversionDialog</name>
    <message>
        <source>新建转换</source>
        <translation>New Conversion</translation>
    </message>
    <message>
        <source>选择要转换的文件</source>
        <translation>Choose the file to convert</translation>
    </message>
    <message>
        <source>保存为</source>
        <translation>Save As</translation>
    </message>
    <message>
        <source>源文件</source>
        <translation>Source file</translation>
    </message>
    <message>
        <source>分类</source>
        <translation>Category</translation>
    </message>
    <message>
        <source>输出配置</source>
        <translation>Profile</translation>
    </message>
    <message>
        <source>保存到</source>
        <translation>Save to</translation>
    </message>
    <message>
        <source>完成</source>
        <translation>Finish</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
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
</TS>
