// Accessible interfaces of the window's own widgets: drop-down lists named after their labels and the
// owner-drawn status bar with one text element per panel.
#include "Accessibility.h"

#include "StatusPanels.h"

#include <QAbstractItemView>
#include <QAccessibleWidget>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>

namespace {

const char kNamedByLabel[] = "linkwatchNamedByLabel";
const char kNotFound[] = "linkwatchNotFound";
const QColor kNotFoundColor(255, 200, 200); // light red

// A drop-down list whose name is its label and whose value is its current item.
class NamedComboAccessible : public QAccessibleWidget
{
public:
    explicit NamedComboAccessible(QComboBox* combo) : QAccessibleWidget(combo, QAccessible::ComboBox) {}

    QComboBox* combo() const { return static_cast<QComboBox*>(widget()); }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name)
            return combo()->accessibleName();
        if (t == QAccessible::Value)
            return combo()->currentText();
        return QAccessibleWidget::text(t);
    }
    // The list of items, and for an editable drop-down its text field.
    int childCount() const override { return combo()->lineEdit() ? 2 : 1; }
    QAccessibleInterface* child(int index) const override
    {
        if (index == 0)
            return QAccessible::queryAccessibleInterface(combo()->view());
        if (index == 1 && combo()->lineEdit())
            return QAccessible::queryAccessibleInterface(combo()->lineEdit());
        return nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        if (!child)
            return -1;
        if (child->object() == combo()->view())
            return 0;
        return combo()->lineEdit() && child->object() == combo()->lineEdit() ? 1 : -1;
    }
    QStringList actionNames() const override
    {
        return QStringList{showMenuAction(), pressAction()} + QAccessibleWidget::actionNames();
    }
    void doAction(const QString& name) override
    {
        if (name == showMenuAction() || name == pressAction())
            combo()->showPopup();
        else
            QAccessibleWidget::doAction(name);
    }
};

// One panel of the status bar as a text element of its own.
class StatusPanelAccessible : public QAccessibleInterface
{
public:
    StatusPanelAccessible(StatusPanels* bar, int panel) : m_bar(bar), m_panel(panel) {}

    bool isValid() const override { return !m_bar.isNull(); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return m_bar ? m_bar->window()->windowHandle() : nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(m_bar); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QString text(QAccessible::Text t) const override
    {
        return m_bar && (t == QAccessible::Name || t == QAccessible::Value) ? m_bar->panelText(m_panel) : QString();
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override
    {
        if (!m_bar)
            return {};
        const QRect r = m_bar->panelRect(m_panel);
        return {m_bar->mapToGlobal(r.topLeft()), r.size()};
    }
    QAccessible::Role role() const override { return QAccessible::StaticText; }
    QAccessible::State state() const override
    {
        QAccessible::State s;
        s.readOnly = true;
        s.invisible = !m_bar || !m_bar->isVisible();
        return s;
    }

private:
    QPointer<StatusPanels> m_bar;
    int m_panel;
};

// The status bar: named "Status", its description is panel 1's text (kept in step by
// StatusPanels), and each panel is a child that screen readers can read and hear change.
class StatusPanelsAccessible : public QAccessibleWidget
{
public:
    explicit StatusPanelsAccessible(StatusPanels* bar) : QAccessibleWidget(bar, QAccessible::StatusBar)
    {
        for (int i = 0; i < bar->panelCount(); ++i)
            m_panels.append(QAccessible::registerAccessibleInterface(new StatusPanelAccessible(bar, i)));
    }
    ~StatusPanelsAccessible() override
    {
        for (QAccessible::Id id : std::as_const(m_panels))
            QAccessible::deleteAccessibleInterface(id);
    }
    int childCount() const override { return int(m_panels.size()); }
    QAccessibleInterface* child(int index) const override
    {
        return index >= 0 && index < m_panels.size() ? QAccessible::accessibleInterface(m_panels[index]) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        return m_panels.indexOf(QAccessible::uniqueId(const_cast<QAccessibleInterface*>(child)));
    }

private:
    QList<QAccessible::Id> m_panels;
};

QAccessibleInterface* linkwatchAccessibleFactory(const QString& className, QObject* object)
{
    if (className == QLatin1String("StatusPanels"))
        return new StatusPanelsAccessible(static_cast<StatusPanels*>(object));
    // A window made from a plain widget would otherwise be presented as a filler, not as a window.
    if (className == QLatin1String("TFrmResultT"))
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Window);
    if (auto* combo = qobject_cast<QComboBox*>(object); combo && combo->property(kNamedByLabel).toBool())
        return new NamedComboAccessible(combo);
    return nullptr;
}

// Shift+F10 asks the focused widget for its context menu, at the place the Menu key would: the
// cursor or current item, else the widget's middle.
class ContextMenuKey : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress)
            return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() != Qt::Key_F10 || key->modifiers() != Qt::ShiftModifier)
            return false;
        auto* widget = qobject_cast<QWidget*>(watched);
        // Once, for the widget that has the key first; open menus keep their own keys.
        if (!widget || QApplication::activePopupWidget() ||
            (QApplication::focusWidget() && widget != QApplication::focusWidget()) || !widget->isEnabled())
            return false;
        const QPoint pos = widget->inputMethodQuery(Qt::ImCursorRectangle).toRect().center();
        QContextMenuEvent menu(QContextMenuEvent::Keyboard, pos, widget->mapToGlobal(pos), key->modifiers());
        QCoreApplication::sendEvent(widget, &menu);
        return true;
    }
};

} // namespace

void InstallKeyboardContextMenus()
{
    static QPointer<ContextMenuKey> filter;
    if (filter || !qApp)
        return;
    filter = new ContextMenuKey(qApp);
    qApp->installEventFilter(filter);
}

void InstallAccessibleInterfaces()
{
    static const bool installed = [] {
        QAccessible::installFactory(linkwatchAccessibleFactory);
        return true;
    }();
    Q_UNUSED(installed);
}

void NameAfterLabel(QComboBox* combo, QLabel* label)
{
    InstallAccessibleInterfaces();
    // Marked before anything asks for its interface: the first answer is kept for the widget's life.
    combo->setProperty(kNamedByLabel, true);
    label->setBuddy(combo);
    // "&Method:" names the list "Method:"; "&&" stands for one "&".
    const QString text = label->text();
    QString name;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('&') && i + 1 < text.size())
            ++i;
        name += text[i];
    }
    combo->setAccessibleName(name);
}

void MarkFindResult(QLineEdit* field, bool found)
{
    if (FindFieldShowsNotFound(field) == !found)
        return;
    field->setProperty(kNotFound, !found);
    if (found) {
        field->setPalette(QPalette()); // back to the inherited colours
        field->setAccessibleDescription(QString());
    } else {
        QPalette p = field->palette();
        p.setColor(QPalette::Base, kNotFoundColor);
        p.setColor(QPalette::Text, Qt::black);
        field->setPalette(p);
        field->setAccessibleDescription(QStringLiteral("Text not found"));
    }
}

bool FindFieldShowsNotFound(const QLineEdit* field)
{
    return field->property(kNotFound).toBool();
}
