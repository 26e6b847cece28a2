// StatusBar: the one-line strip below a document window's content. It tells whether the JSON
// is valid (in text mode, the validator's verdict; an invalid one is a button that moves the
// caret to the error), how many nodes the document has, the style it will be written in and,
// in tree mode, the selected node's path.
//
//   auto *bar = new StatusBar(model, window);   // follows the model's state by itself
//
// It reads the document's mode and content, the validator's state and the tree editor's
// selection, and refreshes whenever one of them changes.
#pragma once

#include <QString>
#include <QWidget>

class QLabel;
class QToolButton;

namespace corvid {

class EditorModel;
class ElidedPathLabel;

class StatusBar : public QWidget
{
    Q_OBJECT

public:
    // The model must outlive the bar (the window owns both).
    explicit StatusBar(EditorModel &model, QWidget *parent = nullptr);
    ~StatusBar() override;

    // Recomputes every item from the model's current state. Called on each change of what the
    // bar reads; the window may call it too.
    void refresh();

    // What the bar shows, as plain texts (empty when an item is left out).
    QString verdictText() const;
    bool isVerdictButton() const; // the invalid verdict, which goes to the error when pressed
    QString countText() const;
    QString styleText() const;
    QString pathText() const; // the full path, however it is elided on screen

protected:
    void changeEvent(QEvent *event) override;

private:
    enum class Verdict { valid, invalid, idle };
    void showVerdict(Verdict verdict, const QString &text);
    void applyColours();

    EditorModel &model_;
    QLabel *verdictIcon_;
    QLabel *verdictLabel_;
    QToolButton *errorButton_;
    QLabel *countLabel_;
    QLabel *styleLabel_;
    ElidedPathLabel *pathLabel_;
    QString count_;
    Verdict verdict_ = Verdict::idle;
};

} // namespace corvid
