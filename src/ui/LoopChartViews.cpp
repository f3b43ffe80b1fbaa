/*
 * Three widgets paint the report's charts with the shared drawing functions, so the screen matches
 * the printed statement. Each holds a pointer to a report it does not own, and repaints after any
 * setter. The timeline turns the mouse position into a time for its tool tip. The share bars sit
 * in a scroll area whose child widget paints only the rows exposed by each paint event.
 */
#include "ui/LoopChartViews.h"

#include "library/FileProps.h"
#include "platform/CFormat.h"

#include <QHelpEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QToolTip>

#include <algorithm>

namespace clipvane {

namespace {

// Room around a picture inside its widget.
constexpr int kInset = 2;

} // namespace

// ---------------------------------------------------------------------------------------
// TimelineView

TimelineView::TimelineView(QWidget* parent) : QWidget(parent)
{
    // paintEvent fills the whole rect with the base colour first, so Qt need not clear the
    // background.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TimelineView::setReport(const LoopReport* report, ItemSelection selection)
{
    m_report = report;
    m_selection = std::move(selection);
    update();
}

QRectF TimelineView::chartArea() const
{
    return QRectF(rect().adjusted(kInset, kInset, -kInset, -kInset));
}

void TimelineView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().base());
    if (m_report)
        drawLoopTimeline(painter, chartArea(), *m_report, m_selection);
}

bool TimelineView::event(QEvent* event)
{
    if (event->type() != QEvent::ToolTip || !m_report || m_report->entries.isEmpty())
        return QWidget::event(event);
    auto* help = static_cast<QHelpEvent*>(event);
    const QRectF area = chartArea();
    // This maps x to seconds. With area left 2, width 400, duration 20 and mouse x 102: 100 / 400
    // × 20 = 5 s.
    const double at = (help->pos().x() - area.left()) / area.width() * m_report->duration;
    const QList<LoopReportEntry>& entries = m_report->entries;
    // A binary search that relies on entries being sorted by start. It finds the first entry
    // starting after the time, so the one before it is the last entry that began at or before it.
    auto found = std::upper_bound(entries.begin(), entries.end(), at,
                                  [](double t, const LoopReportEntry& e) { return t < e.start; });
    // Outside the chart, or before the first entry starts, the tip is hidden. The event is still
    // reported as handled.
    if (at < 0.0 || at > m_report->duration || found == entries.begin()) {
        QToolTip::hideText();
        event->ignore();
        return true;
    }
    const LoopReportEntry& entry = *(found - 1);
    // An out-of-range item index leaves the name empty, and only the timing lines are shown.
    QString text = entry.itemIndex >= 0 && entry.itemIndex < m_report->items.size()
                       ? printableKey(m_report->items.at(entry.itemIndex).path)
                       : QString();
    text += QStringLiteral("\nzačátek %1 s, délka %2 s")
                .arg(formatFixed(entry.start, 0, 2), formatFixed(entry.span, 0, 2));
    // Group 0 adds no group line.
    if (entry.group != 0)
        text += QStringLiteral("\nexkluzivní skupina %1").arg(entry.group);
    QToolTip::showText(help->globalPos(), text, this);
    return true;
}

// ---------------------------------------------------------------------------------------
// ShareBarsView

// The scrolled widget: draws only the rows its paint event asks for.
class ShareBarsView::Rows final : public QWidget {
public:
    explicit Rows(ShareBarsView* view) : QWidget(view), m_view(view) {}

protected:
    void paintEvent(QPaintEvent* event) override
    {
        QPainter painter(this);
        painter.fillRect(event->rect(), palette().base());
        const int row = m_view->rowHeight();
        const QList<ShareBar>& bars = m_view->m_bars;
        // Only the rows the paint rect touches are drawn. With row height 20 and a rect spanning
        // 45..104, rows 2 up to 6 (exclusive) are drawn, clamped to the bar count.
        const qsizetype first = std::clamp<qsizetype>(event->rect().top() / row, 0, bars.size());
        const qsizetype last =
            std::clamp<qsizetype>(event->rect().bottom() / row + 1, first, bars.size());
        const QRectF area(kInset, double(first * row), width() - 2.0 * kInset,
                          double((last - first) * row));
        // Every paint passes the same full share, so bars drawn in separate paints use one scale.
        drawShareBars(painter, area, bars, first, last - first, m_view->m_fullShare);
    }

private:
    ShareBarsView* m_view;
};

ShareBarsView::ShareBarsView(QWidget* parent) : QScrollArea(parent), m_rows(new Rows(this))
{
    // The rows take the viewport's width and as much height as the bars need.
    setWidgetResizable(true);
    setWidget(m_rows);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setBackgroundRole(QPalette::Base);
}

int ShareBarsView::rowHeight() const
{
    return fontMetrics().height() + 6;
}

void ShareBarsView::setBars(QList<ShareBar> bars)
{
    m_bars = std::move(bars);
    // The scale is computed once per bar list, not per paint.
    m_fullShare = fullShareOf(m_bars);
    updateRows();
    m_rows->update();
}

void ShareBarsView::updateRows()
{
    // The height is at least 1, so an empty list still has a child widget. Once the bars are
    // taller than the viewport, the scroll area shows a vertical scroll bar.
    m_rows->setMinimumHeight(std::max(1, int(m_bars.size()) * rowHeight()));
}

// ---------------------------------------------------------------------------------------
// GapsView

GapsView::GapsView(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void GapsView::setReport(const LoopReport* report)
{
    m_report = report;
    update();
}

void GapsView::setItem(qsizetype itemIndex)
{
    m_item = itemIndex;
    update();
}

void GapsView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().base());
    const QRectF area(rect().adjusted(kInset, kInset, -kInset, -kInset));
    // With no report, or an item index of -1 or past the items, a hint is drawn instead of a
    // chart.
    if (!m_report || m_item < 0 || m_item >= m_report->items.size()) {
        painter.setPen(palette().color(QPalette::PlaceholderText));
        painter.drawText(area, Qt::AlignLeft | Qt::AlignVCenter, kChooseItemForGaps);
        return;
    }
    drawItemGaps(painter, area, *m_report, m_item);
}

} // namespace clipvane
