#pragma once
#include <functional>

#include <QString>
#include <QWidget>

namespace tidefin {
class Host;
class TAVProfileList;
}  // namespace tidefin

// Shows the profile editor on a video profile and on an audio profile and hands each to `save`
// with its picture name.
void RenderProfileEditor(tidefin::TAVProfileList& profiles, tidefin::Host& host, QWidget* parent,
                         const std::function<void(QWidget&, const QString&)>& save);
