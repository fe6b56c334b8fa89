/*
 * Registration adds class names to one shared set, which the factory looks up to give matching
 * widgets the window role.
 */
#include "window/accessibility.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QSet>
#include <QWidget>

namespace kelvaron::window {
namespace {

QSet<QString>& WindowClasses() {
    static QSet<QString> classes;
    return classes;
}

// Asked with each class name of an object's class chain, most derived first.
QAccessibleInterface* WindowFactory(const QString& className, QObject* object) {
    if (object == nullptr || !object->isWidgetType() || !WindowClasses().contains(className)) {
        // Null leaves the object to Qt's other factories.
        return nullptr;
    }
    return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Window);
}

}  // namespace

void AccessibleAsWindow(const QMetaObject& widgetClass) {
    QSet<QString>& classes = WindowClasses();
    // Names are never removed, so the set is empty only at the first registration and the factory
    // is installed once.
    if (classes.isEmpty()) {
        QAccessible::installFactory(WindowFactory);
    }
    classes.insert(QString::fromLatin1(widgetClass.className()));
}

}  // namespace kelvaron::window
