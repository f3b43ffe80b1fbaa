#pragma once
// DlgCTabCtrl: a tab control whose pages are dialogs of their own (MyCDialog), one per
// tab. Every page is created, initialised and bound when it is added, so its bindings
// hold from the start whether or not the user ever opens its tab; a page keeps what was
// typed on it while other tabs are shown. The selected tab can also be drawn highlighted.
//
// On a change of tab the page that is left hears onPageHide, the dialog that holds the
// control hears onTabChange, and the page that is shown gets the focus and hears
// onPageShow.

#include <QList>
#include <QPointer>
#include <QString>
#include <QTabWidget>

namespace clipvane {

class MyCDialog;

class DlgCTabCtrl final : public QTabWidget {
    Q_OBJECT
public:
    static constexpr int kMostPages = 40;

    struct PageSlot {
        QPointer<MyCDialog> page;
        int templateId = 0;
        QString title;
        bool created = false;
    };

    explicit DlgCTabCtrl(QWidget* parent = nullptr);

    // 1: the selected tab is also drawn highlighted.
    int highlightSelected = 0;

    // Appends `page` as the next tab and creates it; nothing happens once kMostPages
    // pages exist. The control takes ownership of the page's widget.
    void addPage(const QString& title, MyCDialog* page);
    // Makes the page of `slot` a child of the control and runs its initialisation,
    // unless that happened already. Only the first page is shown.
    void createPage(int slot);

    int pageCount() const { return int(m_pages.size()); }
    const PageSlot& pageSlot(int slot) const { return m_pages.at(slot); }
    // Whether tab `index` is drawn highlighted.
    bool isHighlighted(int index) const;

private:
    void onCurrentChanged(int index);
    void setHighlighted(int index, bool highlighted);

    QList<PageSlot> m_pages;
    int m_shown = -1; // slot of the page on display
};

} // namespace clipvane
