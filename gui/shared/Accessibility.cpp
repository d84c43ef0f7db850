// Accessible interfaces of the window's own widgets: drop-down lists named after their labels and the
// owner-drawn status bar with one text element per panel.
#include "Accessibility.h"

#include "StatusPanels.h"

#include <QAbstractItemView>
#include <QAccessibleWidget>
#include <QComboBox>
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
    int childCount() const override { return 1; }
    QAccessibleInterface* child(int index) const override
    {
        return index == 0 ? QAccessible::queryAccessibleInterface(combo()->view()) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        return child && child->object() == combo()->view() ? 0 : -1;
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

// The status bar: its name is panel 0's text and its description panel 1's (kept in step by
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
    if (auto* combo = qobject_cast<QComboBox*>(object); combo && combo->property(kNamedByLabel).toBool())
        return new NamedComboAccessible(combo);
    return nullptr;
}

} // namespace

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
    combo->setAccessibleName(label->text());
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
