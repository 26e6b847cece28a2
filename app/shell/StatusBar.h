// StatusBar: the one-line strip below a document window's content. It tells whether the JSON
// is valid (in text mode, the validator's verdict; an invalid one is a button that moves the
// caret to the error), how many nodes the document has, the style it will be written in and,
// in tree mode, the selected node's path; in text mode, where the caret is ("Línea 3, columna 7",
// in the words of a parse error's place). Beside the verdict, for a document with a schema, the
// schema check's: "N errores de esquema", a button that shows or hides their list, or why the
// schema cannot be used, in short ("No se pudo leer el esquema…") with the whole reason in its
// tool tip.
//
//   auto *bar = new StatusBar(model, window);   // follows the model's state by itself
//
// It reads the document's mode and content, the validator's state, the tree editor's selection
// and the model's caret, and refreshes whenever one of them changes. Long work of the window
// (the model's tasks) shows as a progress bar with "Cancelar" (TaskIndicator).
#pragma once

#include <QString>
#include <QWidget>

class QLabel;
class QToolButton;

namespace corvid {

class EditorModel;
class ElidedPathLabel;
class TaskIndicator;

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
    QString caretText() const;
    TaskIndicator &taskIndicator() const { return *taskIndicator_; }
    QString schemaText() const; // empty without a schema verdict
    QString schemaToolTip() const;
    // The short form of a schema's fault: up to the first detail (a colon, a quoted name, a
    // place in parentheses), then "…".
    static QString shortFault(const QString &fault);

protected:
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    enum class Verdict { valid, invalid, idle };
    void showVerdict(Verdict verdict, const QString &text);
    void applyColours();
    void showCaret();
    void fitTaskIndicator();
    void showSchema();

    static constexpr int rowMargin = 5;

    EditorModel &model_;
    QLabel *verdictIcon_;
    QLabel *verdictLabel_;
    QToolButton *errorButton_;
    QToolButton *schemaButton_;
    QLabel *countLabel_;
    QLabel *styleLabel_;
    ElidedPathLabel *pathLabel_;
    QLabel *caretLabel_;
    TaskIndicator *taskIndicator_;
    QString count_;
    QString caret_;
    Verdict verdict_ = Verdict::idle;
};

} // namespace corvid
