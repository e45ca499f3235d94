#pragma once
// Finds the texts a shown window draws narrower (or lower) than they need,
// measured with each widget's own font and style, so one table-driven test
// can open every window at several desktop fonts and expect nothing cut.

#include <QFont>
#include <QList>
#include <QSize>
#include <QString>

class QWidget;

namespace qvn::testing {

// One text that does not show whole: where it is (a path of widget classes
// and object names from the window down), the text, and the pixels it needs
// beside the pixels it has (widths; heights for word-wrapped labels; for a
// widget that lies outside its parent, the parent's size beside the widget's
// far edge; for a text covered by another widget, the covering edge).
struct CutText {
    QString where;
    QString text;
    int need = 0;
    int room = 0;
};

// Walks a shown window and all its visible descendants and returns every text
// drawn narrower than it needs: labels (word-wrapped ones by height), buttons
// (by height, at their width, those that answer heightForWidth: they wrap
// their captions in their own paint), tool buttons, check boxes, radio buttons, group box titles, a combo box's
// current text, read-only line edits, header sections, tab texts, table and
// tree cells (list cells when the list cannot scroll sideways), texts covered
// by another widget, and widgets outside their parent's or window's area.
// A table or tree whose columns pass its viewport though each is wider than
// any text in it needs is reported too (text "(columns)"): it scrolls
// sideways only for a text that fills its column. So is a cell's picture
// (decoration or cell widget) that lies past the viewport's edge, under the
// scroll bar or frame, where the view cannot or need not scroll to it (text
// "(picture)", once for each column).
// A text whose widget (or item) carries the whole text as its tool tip is
// elided by design and not reported; nor are empty texts, nor what lies in a
// scroll area's viewport outside its visible part.
QList<CutText> cutTexts(QWidget* window);

// One line per cut, for a test's failure message.
QString describe(const QList<CutText>& cuts);

// A font the windows are tried at: Qt's own default (and DejaVu Sans 9 pt, Qt's
// own where fontconfig prefers it, when the default is another), the KDE default (Noto
// Sans 10 pt) and the GNOME default (Cantarell 11 pt, DejaVu Sans 11 pt where
// Cantarell is missing). A case whose family is missing is left out.
struct FontCase {
    const char* name;
    QFont font;
};
QList<FontCase> fontCases();

// Sets the application's font for the life of the object (windows made
// meanwhile take it) and puts the former one back.
class AppFont {
public:
    explicit AppFont(const QFont& font);
    ~AppFont();
    AppFont(const AppFont&) = delete;
    AppFont& operator=(const AppFont&) = delete;

private:
    QFont before_;
};

// Whether a window's frame fits a screen of this size (1366x768 by default).
bool fitsScreen(QWidget* window, QSize screen = QSize(1366, 768));

// Saves a picture of the window as <dir>/<name>.png when QVN_SHOTS=dir is set
// (for looking at a layout by eye); does nothing otherwise.
void saveShot(QWidget* window, const QString& name);

}  // namespace qvn::testing
