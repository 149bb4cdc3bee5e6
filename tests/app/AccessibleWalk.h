// The controls a screen reader finds without a name, walking a window through QAccessible.
#pragma once

#include <QAccessible>
#include <QWidget>

#include <set>
#include <string>
#include <vector>

namespace tessaly::test {

inline bool Interactive(QAccessible::Role role) {
    static const std::set<QAccessible::Role> roles = {
        QAccessible::PushButton, QAccessible::CheckBox,       QAccessible::RadioButton,
        QAccessible::ComboBox,   QAccessible::EditableText,   QAccessible::SpinBox,
        QAccessible::List,       QAccessible::ListItem,       QAccessible::Table,
        QAccessible::Tree,       QAccessible::Cell,           QAccessible::ColumnHeader,
        QAccessible::PageTab,    QAccessible::PageTabList,    QAccessible::ProgressBar,
        QAccessible::ButtonMenu, QAccessible::ButtonDropDown, QAccessible::Link,
        QAccessible::MenuItem,   QAccessible::Slider,         QAccessible::ScrollBar};
    return roles.count(role) != 0;
}

// Its own name, or (as desktops on Linux read a list box) that of the label it is labelled by.
inline QString AccessibleName(QAccessibleInterface* element) {
    QString name = element->text(QAccessible::Name);
    for (const auto& [label, relation] : element->relations(QAccessible::Label))
        if (name.isEmpty() && label)
            name = label->text(QAccessible::Name);
    return name;
}

// "role of parent's name" for each shown interactive element without a name, and each one in
// wantDescriptions (roles) without a description.
inline void Walk(QAccessibleInterface* element, const std::set<QAccessible::Role>& wantDescriptions,
                 std::vector<std::string>& missing, int depth = 0) {
    if (!element || !element->isValid() || element->state().invisible || depth > 30)
        return;
    const QAccessible::Role role = element->role();
    const auto where = [&] {
        QAccessibleInterface* parent = element->parent();
        return std::to_string(int(role)) + " in " +
               (parent ? parent->text(QAccessible::Name).toStdString() : std::string("?")) +
               (element->object() ? " (" + element->object()->objectName().toStdString() + ")"
                                  : std::string());
    };
    if (Interactive(role) && AccessibleName(element).trimmed().isEmpty())
        missing.push_back("no name: " + where());
    if (wantDescriptions.count(role) && element->text(QAccessible::Description).isEmpty())
        missing.push_back("no description: " + AccessibleName(element).toStdString() + ", " +
                          where());
    for (int i = 0; i < element->childCount(); ++i)
        Walk(element->child(i), wantDescriptions, missing, depth + 1);
}

inline std::vector<std::string> Unnamed(QWidget* window,
                                        const std::set<QAccessible::Role>& wantDescriptions = {}) {
    std::vector<std::string> missing;
    Walk(QAccessible::queryAccessibleInterface(window), wantDescriptions, missing);
    return missing;
}

// The roles of controls the window and dialogs describe: buttons, lists, boxes, edits.
inline const std::set<QAccessible::Role> DescribedRoles = {
    QAccessible::PushButton, QAccessible::CheckBox,     QAccessible::RadioButton,
    QAccessible::ComboBox,   QAccessible::EditableText, QAccessible::SpinBox,
    QAccessible::Table,      QAccessible::ColumnHeader, QAccessible::ProgressBar};

} // namespace tessaly::test
