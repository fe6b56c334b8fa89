#include "window/accessibility.h"

#include <QAccessibleWidget>
#include <QSet>
#include <QWidget>

namespace kelvaron::window {
namespace {

// The role a widget is described with, as a property of the widget.
constexpr char kRoleProperty[] = "kelvaron_accessible_role";
constexpr char kLeftOutProperty[] = "kelvaron_accessible_left_out";

QSet<QString>& WindowClasses() {
    static QSet<QString> classes;
    return classes;
}

bool LeftOut(const QObject* object) { return object->property(kLeftOutProperty).toBool(); }

// A widget described with the role it was given, its left-out children
// skipped.
class DescribedWidget final : public QAccessibleWidget {
public:
    DescribedWidget(QWidget* widget, QAccessible::Role role) : QAccessibleWidget(widget, role) {}

    int childCount() const override { return static_cast<int>(Children().size()); }
    QAccessibleInterface* child(int index) const override {
        const QList<QWidget*> children = Children();
        return index >= 0 && index < children.size()
                   ? QAccessible::queryAccessibleInterface(children[index])
                   : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        return child != nullptr && child->object() != nullptr && child->object()->isWidgetType()
                   ? static_cast<int>(Children().indexOf(static_cast<QWidget*>(child->object())))
                   : -1;
    }

private:
    // The child widgets that QAccessibleWidget lists (not windows, not
    // menus), less those left out.
    QList<QWidget*> Children() const {
        QList<QWidget*> children;
        for (QObject* object : widget()->children()) {
            auto* child = qobject_cast<QWidget*>(object);
            if (child != nullptr && !child->isWindow() && !child->inherits("QMenu") &&
                !LeftOut(child)) {
                children.push_back(child);
            }
        }
        return children;
    }
};

// Asked with each class name of an object's class chain, most derived first.
QAccessibleInterface* Factory(const QString& className, QObject* object) {
    if (object == nullptr || !object->isWidgetType()) {
        return nullptr;
    }
    auto* widget = static_cast<QWidget*>(object);
    if (const QVariant role = object->property(kRoleProperty); role.isValid()) {
        return new DescribedWidget(widget, static_cast<QAccessible::Role>(role.toInt()));
    }
    if (WindowClasses().contains(className)) {
        return new QAccessibleWidget(widget, QAccessible::Window);
    }
    return nullptr;
}

void InstallFactory() {
    static const bool installed = [] {
        QAccessible::installFactory(Factory);
        return true;
    }();
    (void)installed;
}

}  // namespace

void AccessibleAsWindow(const QMetaObject& widgetClass) {
    InstallFactory();
    WindowClasses().insert(QString::fromLatin1(widgetClass.className()));
}

void DescribeAs(QWidget& widget, QAccessible::Role role) {
    InstallFactory();
    widget.setProperty(kRoleProperty, static_cast<int>(role));
}

void LeaveOut(QWidget& child) { child.setProperty(kLeftOutProperty, true); }

}  // namespace kelvaron::window
