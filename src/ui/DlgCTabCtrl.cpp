#include "ui/DlgCTabCtrl.h"

#include "ui/MyCDialog.h"

#include <QTabBar>

namespace clipvane {

DlgCTabCtrl::DlgCTabCtrl(QWidget* parent) : QTabWidget(parent)
{
    connect(this, &QTabWidget::currentChanged, this, &DlgCTabCtrl::onCurrentChanged);
}

void DlgCTabCtrl::addPage(const QString& title, MyCDialog* page)
{
    if (!page || m_pages.size() >= kMostPages)
        return;
    PageSlot slot;
    slot.page = page;
    slot.templateId = page->dialogTemplate().desc().number & 0xFFF;
    slot.title = title;
    m_pages.append(slot);
    createPage(int(m_pages.size()) - 1);
}

void DlgCTabCtrl::createPage(int slotIndex)
{
    if (slotIndex < 0 || slotIndex >= m_pages.size())
        return;
    PageSlot& slot = m_pages[slotIndex];
    if (slot.created || !slot.page)
        return;
    MyCDialog* page = slot.page;
    // A page is a plain child widget: no caption, no border, no window of its own. Escape
    // and Enter on it belong to the dialog that holds the control.
    page->setWindowFlags(Qt::Widget);
    page->enterMovesFocus = 1;
    page->ignoreCancel = 1;
    // Adding the tab may select it (the first one) and report the change; the page is
    // initialised before that, so its first onPageShow finds its controls loaded.
    page->ensureInitialized();
    slot.created = true;
    const QSignalBlocker quiet(this);
    insertTab(slotIndex, page, slot.title);
    if (slotIndex == 0) {
        setCurrentIndex(0);
        m_shown = 0;
        if (highlightSelected == 1)
            setHighlighted(0, true);
    }
}

bool DlgCTabCtrl::isHighlighted(int index) const
{
    return tabBar()->tabTextColor(index).isValid();
}

void DlgCTabCtrl::setHighlighted(int index, bool highlighted)
{
    tabBar()->setTabTextColor(index, highlighted ? palette().color(QPalette::Highlight) : QColor());
}

void DlgCTabCtrl::onCurrentChanged(int index)
{
    if (m_shown >= 0 && m_shown < m_pages.size()) {
        if (MyCDialog* left = m_pages[m_shown].page)
            left->onPageHide();
        if (highlightSelected == 1)
            setHighlighted(m_shown, false);
    }
    m_shown = index;
    if (index < 0 || index >= m_pages.size())
        return;
    if (auto* owner = qobject_cast<MyCDialog*>(parentWidget()))
        owner->onTabChange(this, index, index);
    if (MyCDialog* shown = m_pages[index].page) {
        // A dialog that gets the focus hands it to its first control that takes it.
        const QList<QWidget*> controls = shown->dialogTemplate().controls();
        for (QWidget* widget : controls) {
            if (widget->isEnabled() && (widget->focusPolicy() & Qt::TabFocus)) {
                widget->setFocus(Qt::TabFocusReason);
                break;
            }
        }
        shown->onPageShow();
    }
    if (highlightSelected == 1)
        setHighlighted(index, true);
}

} // namespace clipvane
