// What a screen reader says of a control: its name and what it does.
#pragma once

#include <QLabel>
#include <QRegularExpression>
#include <QWidget>

namespace tessaly {

inline void Describe(QWidget* widget, const QString& name, const QString& description) {
    widget->setAccessibleName(name);
    widget->setAccessibleDescription(description);
}

// A control with a caption label (its buddy): the caption without its access key and colon,
// the description as given or else the control's tooltip.
inline void DescribeByBuddy(QWidget* widget, const QString& description = {}) {
    QString name;
    for (QLabel* label : widget->window()->findChildren<QLabel*>())
        if (label->buddy() == widget)
            name = label->text();
    name.remove(QRegularExpression("&(?!&)")).replace("&&", "&");
    if (name.endsWith(':'))
        name.chop(1);
    Describe(widget, name.trimmed(), description.isEmpty() ? widget->toolTip() : description);
}

} // namespace tessaly
