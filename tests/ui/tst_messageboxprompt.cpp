// The message boxes behind the UserPrompt seam: buttons, captions, icons and texts as
// the system gives them, and the answer a person's click or key gives back.

#include "ui/MessageBoxPrompt.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <functional>

using namespace clipvane;

// Checks MessageBoxPrompt in two ways. build() is called directly, and the returned box is
// inspected without being shown. askStyled and tell are driven through a real modal loop:
// whenBoxShown is armed before each blocking call, its timer fires inside that loop, acts on the
// box like a person would, and the call's return value is then compared. The metatype declarations
// let the prompt enums travel through QTest data columns.
Q_DECLARE_METATYPE(clipvane::PromptIcon)
Q_DECLARE_METATYPE(clipvane::Answer)
Q_DECLARE_METATYPE(clipvane::MessageBoxPrompt::Kind)
Q_DECLARE_METATYPE(clipvane::QuestionButtons)

namespace {

// The captions are sorted so the comparison does not depend on the order in which the box lays out
// its buttons; with Storno present the sorted list is Ano, Ne, Storno.
QStringList buttonTexts(const QMessageBox& box)
{
    QStringList texts;
    for (QAbstractButton* button : box.buttons())
        texts.append(button->text());
    texts.sort();
    return texts;
}

// Once the next modal box is up, hands it to `act` (which should end it).
void whenBoxShown(std::function<void(QMessageBox*)> act)
{
    // A zero timer runs on the next pass of whichever event loop is turning, which is the box's
    // modal loop once the prompt call blocks. Until a message box is the active modal widget, the
    // lambda schedules itself again, so it keeps polling with no limit; act must end the box or
    // the test hangs.
    QTimer::singleShot(0, qApp, [act]() {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
            act(box);
        else
            whenBoxShown(act);
    });
}

} // namespace

class TestMessageBoxPrompt : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void builtBox_data();
    void builtBox();
    void answers_data();
    void answers();
    void tellWaitsForOk();
    void cancellableQuestionBox();
};

// Each row pairs a kind and prompt icon with the QMessageBox icon they map to, the sorted button
// captions, and the captions of the default and escape buttons. In question rows Escape is always
// Ne, even when Ne is also the default. Message rows have a single OK that serves as both,
// whatever default answer they pass.
void TestMessageBoxPrompt::builtBox_data()
{
    QTest::addColumn<MessageBoxPrompt::Kind>("kind");
    QTest::addColumn<PromptIcon>("icon");
    QTest::addColumn<Answer>("defaultAnswer");
    QTest::addColumn<QMessageBox::Icon>("boxIcon");
    QTest::addColumn<QStringList>("buttons");
    QTest::addColumn<QString>("defaultText");
    QTest::addColumn<QString>("escapeText");

    using Kind = MessageBoxPrompt::Kind;
    const QStringList yesNo{QStringLiteral("Ano"), QStringLiteral("Ne")};
    const QStringList ok{QStringLiteral("OK")};
    const QString ano = QStringLiteral("Ano");
    const QString ne = QStringLiteral("Ne");
    const QString okText = QStringLiteral("OK");

    QTest::newRow("question") << Kind::Question << PromptIcon::Question << Answer::Yes
                              << QMessageBox::Question << yesNo << ano << ne;
    QTest::newRow("warning question, No by default")
        << Kind::Question << PromptIcon::Warning << Answer::No << QMessageBox::Warning << yesNo
        << ne << ne;
    QTest::newRow("error question") << Kind::Question << PromptIcon::Error << Answer::Yes
                                    << QMessageBox::Critical << yesNo << ano << ne;
    QTest::newRow("information question")
        << Kind::Question << PromptIcon::Information << Answer::Yes << QMessageBox::Information
        << yesNo << ano << ne;
    QTest::newRow("error message") << Kind::Message << PromptIcon::Error << Answer::Yes
                                   << QMessageBox::Critical << ok << okText << okText;
    QTest::newRow("warning message") << Kind::Message << PromptIcon::Warning << Answer::Yes
                                     << QMessageBox::Warning << ok << okText << okText;
}

// The box is built without being shown, so no event loop is needed and every property can be read
// straight from the returned object.
void TestMessageBoxPrompt::builtBox()
{
    QFETCH(MessageBoxPrompt::Kind, kind);
    QFETCH(PromptIcon, icon);
    QFETCH(Answer, defaultAnswer);
    QFETCH(QMessageBox::Icon, boxIcon);
    QFETCH(QStringList, buttons);
    QFETCH(QString, defaultText);
    QFETCH(QString, escapeText);

    // A stack parent lets the test check that build makes the owner the box's parent widget.
    QWidget owner;
    // CR LF line ends become plain line breaks; markup-like text stays text.
    const QString text = QStringLiteral("Projekt \"<b>jaro</b>\" není uložen !\r\n\r\nUložit ?");
    const auto box =
        MessageBoxPrompt::build(&owner, text, QStringLiteral("Uložit"), icon, kind, defaultAnswer);
    QCOMPARE(box->parentWidget(), &owner);
    QCOMPARE(box->windowTitle(), QStringLiteral("Uložit"));
    QCOMPARE(box->text(), QStringLiteral("Projekt \"<b>jaro</b>\" není uložen !\n\nUložit ?"));
    QCOMPARE(box->textFormat(), Qt::PlainText);
    QCOMPARE(box->icon(), boxIcon);
    QCOMPARE(buttonTexts(*box), buttons);
    // QVERIFY comes first so that a missing default or escape button fails cleanly instead of
    // being dereferenced as null on the next line.
    QVERIFY(box->defaultButton());
    QCOMPARE(box->defaultButton()->text(), defaultText);
    QVERIFY(box->escapeButton());
    QCOMPARE(box->escapeButton()->text(), escapeText);
}

// The action column says what the person does: a caption is clicked, Enter and Escape are sent as
// keys, and close closes the window as its title bar button would. Rows without Storno show Escape
// answering No. Rows with Storno show Escape and close answering Cancel, while Enter still takes
// the default.
void TestMessageBoxPrompt::answers_data()
{
    QTest::addColumn<QuestionButtons>("buttons");
    QTest::addColumn<Answer>("defaultAnswer");
    QTest::addColumn<QString>("action"); // a button's text, or a key, or "close"
    QTest::addColumn<Answer>("expected");

    const auto yesNo = QuestionButtons::YesNo;
    const auto withCancel = QuestionButtons::YesNoCancel;
    QTest::newRow("click Ano") << yesNo << Answer::Yes << QStringLiteral("Ano") << Answer::Yes;
    QTest::newRow("click Ne") << yesNo << Answer::Yes << QStringLiteral("Ne") << Answer::No;
    QTest::newRow("Enter takes the default")
        << yesNo << Answer::Yes << QStringLiteral("Enter") << Answer::Yes;
    QTest::newRow("Enter with No as default")
        << yesNo << Answer::No << QStringLiteral("Enter") << Answer::No;
    QTest::newRow("Escape is No") << yesNo << Answer::Yes << QStringLiteral("Escape") << Answer::No;
    // With "Storno" on offer, no key or close box can answer "Ne" by mistake.
    QTest::newRow("cancellable: click Ano")
        << withCancel << Answer::Yes << QStringLiteral("Ano") << Answer::Yes;
    QTest::newRow("cancellable: click Ne")
        << withCancel << Answer::Yes << QStringLiteral("Ne") << Answer::No;
    QTest::newRow("cancellable: click Storno")
        << withCancel << Answer::Yes << QStringLiteral("Storno") << Answer::Cancel;
    QTest::newRow("cancellable: Escape is Storno")
        << withCancel << Answer::Yes << QStringLiteral("Escape") << Answer::Cancel;
    QTest::newRow("cancellable: the close box is Storno")
        << withCancel << Answer::Yes << QStringLiteral("close") << Answer::Cancel;
    QTest::newRow("cancellable: Enter takes the default")
        << withCancel << Answer::Yes << QStringLiteral("Enter") << Answer::Yes;
}

// The action is armed before askStyled blocks. The caption is captured inside the lambda because
// askStyled has closed the box by the time it returns.
void TestMessageBoxPrompt::answers()
{
    QFETCH(QuestionButtons, buttons);
    QFETCH(Answer, defaultAnswer);
    QFETCH(QString, action);
    QFETCH(Answer, expected);

    QString shownCaption;
    whenBoxShown([action, &shownCaption](QMessageBox* box) {
        shownCaption = box->windowTitle();
        if (action == QLatin1String("Enter")) {
            QTest::keyClick(box, Qt::Key_Return);
        } else if (action == QLatin1String("Escape")) {
            QTest::keyClick(box, Qt::Key_Escape);
        } else if (action == QLatin1String("close")) {
            box->close();
        } else {
            // Clicking the button whose caption equals the action ends the modal loop with that
            // button's answer; a caption that no button has would leave the box open.
            for (QAbstractButton* button : box->buttons()) {
                if (button->text() == action)
                    button->click();
            }
        }
    });
    MessageBoxPrompt prompt;
    const Answer answer =
        prompt.askStyled(QStringLiteral("Seřadit spoty abecedně ?"), QStringLiteral("Seřadit"),
                         PromptIcon::Question, QuestionStyle{buttons, defaultAnswer});
    QCOMPARE(shownCaption, QStringLiteral("Seřadit"));
    QCOMPARE(answer, expected);
}

// tell is called through a UserPrompt reference, so the virtual seam itself is exercised. Enter
// presses OK. No modal widget is left after tell returns, which shows that tell comes back only
// once the box is closed.
void TestMessageBoxPrompt::tellWaitsForOk()
{
    QString shownText;
    whenBoxShown([&shownText](QMessageBox* box) {
        shownText = box->text();
        QTest::keyClick(box, Qt::Key_Return);
    });
    MessageBoxPrompt prompt;
    UserPrompt& seam = prompt;
    seam.tell(QStringLiteral("Nepodařilo se dodržet rozdělení pro exkluzivní skupiny !"),
              QStringLiteral("Varování"), PromptIcon::Warning);
    QCOMPARE(shownText, QStringLiteral("Nepodařilo se dodržet rozdělení pro exkluzivní skupiny !"));
    QVERIFY(!QApplication::activeModalWidget());
}

// Passing nullptr as the parent shows that build works without an owner. The extra YesNoCancel
// argument adds Storno, which becomes the escape button while Ano stays the default.
void TestMessageBoxPrompt::cancellableQuestionBox()
{
    const auto box = MessageBoxPrompt::build(
        nullptr, QStringLiteral("Projekt \"jaro\" není uložen !\r\n\r\nUložit ?"),
        QStringLiteral("Uložit"), PromptIcon::Question, MessageBoxPrompt::Kind::Question,
        Answer::Yes, QuestionButtons::YesNoCancel);
    QCOMPARE(buttonTexts(*box),
             (QStringList{QStringLiteral("Ano"), QStringLiteral("Ne"), QStringLiteral("Storno")}));
    QCOMPARE(box->defaultButton()->text(), QStringLiteral("Ano"));
    QCOMPARE(box->escapeButton()->text(), QStringLiteral("Storno"));
}

// QTEST_MAIN builds a QApplication because the widgets module is included, and the message boxes
// need one.
QTEST_MAIN(TestMessageBoxPrompt)
#include "tst_messageboxprompt.moc"
