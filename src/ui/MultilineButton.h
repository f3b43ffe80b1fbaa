#pragma once
// MultilineButton: a push button whose text wraps onto several lines beside its icon,
// for buttons that are taller than one line of text.

#include <QPushButton>

namespace clipvane {

class MultilineButton final : public QPushButton {
    Q_OBJECT
public:
    explicit MultilineButton(const QString& text, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace clipvane
