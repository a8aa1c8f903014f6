#pragma once
#include <QDir>
#include <QString>

// Renders the four filter dialogs, filled with sample values, to filter-*-LANG.png in `out`.
void RenderFilterDialogs(const QDir& out, const QString& lang);
