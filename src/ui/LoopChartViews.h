#pragma once
// The report window's pictures: thin widgets that draw the core's loop charts into
// themselves, so that the window shows what the statement prints.

#include "report/LoopCharts.h"
#include "report/LoopReport.h"

#include <QScrollArea>
#include <QWidget>

namespace clipvane {

// The loop as a timeline; the entry under the mouse is named in a tool tip.
class TimelineView final : public QWidget {
    Q_OBJECT
public:
    explicit TimelineView(QWidget* parent = nullptr);
    // `report` must outlive the view.
    void setReport(const LoopReport* report, ItemSelection selection = {});

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    QRectF chartArea() const;

    const LoopReport* m_report = nullptr;
    ItemSelection m_selection;
};

// Share bars, one row per bar, scrolled when they do not fit.
class ShareBarsView final : public QScrollArea {
    Q_OBJECT
public:
    explicit ShareBarsView(QWidget* parent = nullptr);
    void setBars(QList<ShareBar> bars);
    const QList<ShareBar>& bars() const { return m_bars; }
    int rowHeight() const;

private:
    class Rows;
    void updateRows();

    QList<ShareBar> m_bars;
    double m_fullShare = 100.0;
    Rows* m_rows;
};

// The gaps of one item; a hint while no item is chosen.
class GapsView final : public QWidget {
    Q_OBJECT
public:
    explicit GapsView(QWidget* parent = nullptr);
    void setReport(const LoopReport* report);
    void setItem(qsizetype itemIndex); // -1: none
    qsizetype item() const { return m_item; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const LoopReport* m_report = nullptr;
    qsizetype m_item = -1;
};

inline const QString kChooseItemForGaps =
    QStringLiteral("Rozestupy položky se ukážou po jejím výběru v tabulce položek.");

} // namespace clipvane
