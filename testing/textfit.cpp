#include "testing/textfit.h"

#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPixmap>
#include <QRegularExpression>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QStyleOption>
#include <QTabBar>
#include <QTableView>
#include <QTextDocument>
#include <QToolButton>
#include <QTreeView>

namespace qvn::testing {

namespace {

// The widgets' own style options, which the classes keep protected.
struct PushAccess : QPushButton {
    using QPushButton::initStyleOption;
};
struct ToolAccess : QToolButton {
    using QToolButton::initStyleOption;
};
struct CheckAccess : QCheckBox {
    using QCheckBox::initStyleOption;
};
struct RadioAccess : QRadioButton {
    using QRadioButton::initStyleOption;
};
struct ComboAccess : QComboBox {
    using QComboBox::initStyleOption;
};
struct GroupAccess : QGroupBox {
    using QGroupBox::initStyleOption;
};
struct EditAccess : QLineEdit {
    using QLineEdit::initStyleOption;
};
struct HeaderAccess : QHeaderView {
    using QHeaderView::initStyleOptionForIndex;
};
struct TabAccess : QTabBar {
    using QTabBar::initStyleOption;
};
struct ViewAccess : QAbstractItemView {
    using QAbstractItemView::initViewItemOption;
};
struct DelegateAccess : QStyledItemDelegate {
    using QStyledItemDelegate::initStyleOption;
};

QString plain(QString text)
{
    // What a mnemonic ampersand leaves on screen: "&&" shows as "&".
    text.replace(QLatin1String("&&"), QString(QChar(0xE000)));
    text.remove(QLatin1Char('&'));
    text.replace(QChar(0xE000), QLatin1Char('&'));
    return text;
}

// A text shown shortened on purpose carries the whole text as its tool tip.
bool elidedByDesign(const QString& tip, const QString& text)
{
    return !tip.isEmpty() && plain(tip).contains(plain(text).trimmed());
}

QString nameOf(const QWidget* w)
{
    QString name = QString::fromLatin1(w->metaObject()->className());
    if (!w->objectName().isEmpty())
        name += QLatin1Char('#') + w->objectName();
    return name;
}

QString pathOf(const QWidget* w, const QWidget* window)
{
    QStringList parts;
    for (const QWidget* p = w; p; p = p->parentWidget()) {
        parts.prepend(nameOf(p));
        if (p == window)
            break;
    }
    return parts.join(QLatin1String(" > "));
}

// Whether w is the viewport of a scroll area (what lies in it may scroll).
bool isViewport(const QWidget* w)
{
    const auto* area = w ? qobject_cast<const QAbstractScrollArea*>(w->parentWidget()) : nullptr;
    return area && area->viewport() == w;
}

// Inner parts of compound widgets, which their owner measures and places.
bool isInnerPart(const QWidget* w)
{
    for (const QWidget* p = w->parentWidget(); p && !p->isWindow(); p = p->parentWidget()) {
        if (qobject_cast<const QComboBox*>(p) || qobject_cast<const QAbstractSpinBox*>(p))
            return true;
    }
    return false;
}

// A container draws at most a frame line of its own over what it overlaps.
bool isContainer(const QWidget* w)
{
    const QMetaObject* mo = w->metaObject();
    if (mo == &QWidget::staticMetaObject || mo == &QFrame::staticMetaObject || qobject_cast<const QGroupBox*>(w))
        return !w->autoFillBackground();
    return false;
}

// A font's height holds a pixel of leading below its lowest descender, so
// a text one pixel lower than that height still shows whole.
constexpr int kLeading = 1;

class Walker {
public:
    explicit Walker(QWidget* window) : window_(window) {}

    QList<CutText> run()
    {
        QList<QWidget*> widgets{window_};
        for (QWidget* w : window_->findChildren<QWidget*>()) {
            if (!w->isWindow() && w->isVisibleTo(window_) && !isInnerPart(w))
                widgets.append(w);
        }
        widgets_ = widgets;
        for (QWidget* w : widgets)
            check(w);
        for (const auto& [w, rect] : textRects_)
            checkCovered(w, rect);
        return cuts_;
    }

private:
    void cut(const QWidget* w, const QString& text, int need, int room, const QString& what = {})
    {
        QString where = pathOf(w, window_);
        if (!what.isEmpty())
            where += QLatin1Char(' ') + what;
        cuts_.append({where, text, need, room});
    }

    // Where a text is drawn, kept to see whether another widget covers it.
    void drawnAt(QWidget* w, const QRect& local)
    {
        textRects_.append({w, QRect(w->mapTo(window_, local.topLeft()), local.size())});
    }

    void check(QWidget* w)
    {
        checkInside(w);
        if (auto* label = qobject_cast<QLabel*>(w))
            checkLabel(label);
        else if (auto* push = qobject_cast<QPushButton*>(w))
            checkPush(push);
        else if (auto* tool = qobject_cast<QToolButton*>(w))
            checkTool(tool);
        else if (auto* check = qobject_cast<QCheckBox*>(w))
            checkIndicator(check, QStyle::CT_CheckBox, [check](QStyleOptionButton* o) { (check->*(&CheckAccess::initStyleOption))(o); });
        else if (auto* radio = qobject_cast<QRadioButton*>(w))
            checkIndicator(radio, QStyle::CT_RadioButton, [radio](QStyleOptionButton* o) { (radio->*(&RadioAccess::initStyleOption))(o); });
        else if (auto* group = qobject_cast<QGroupBox*>(w))
            checkGroup(group);
        else if (auto* combo = qobject_cast<QComboBox*>(w))
            checkCombo(combo);
        else if (auto* edit = qobject_cast<QLineEdit*>(w))
            checkEdit(edit);
        else if (auto* header = qobject_cast<QHeaderView*>(w))
            checkHeader(header);
        else if (auto* tabs = qobject_cast<QTabBar*>(w))
            checkTabs(tabs);
        else if (auto* view = qobject_cast<QAbstractItemView*>(w)) {
            checkCells(view);
            checkColumns(view);
        }
    }

    void checkInside(QWidget* w)
    {
        QWidget* parent = w->parentWidget();
        if (w == window_ || !parent || isViewport(parent))
            return;
        // What lies in a scroll area's viewport is reached by scrolling.
        const QRect area = parent->rect();
        const QRect g = w->geometry();
        if (g.isEmpty() || area.contains(g))
            return;
        const bool wide = g.right() > area.right() || g.left() < 0;
        cut(w, QStringLiteral("(outside %1)").arg(nameOf(parent)),
            wide ? std::max(g.right() + 1, area.width() - g.left()) : std::max(g.bottom() + 1, area.height() - g.top()),
            wide ? area.width() : area.height());
    }

    void checkLabel(QLabel* label)
    {
        const QString text = label->text();
        if (text.isEmpty() || (label->pixmap().isNull() == false) || elidedByDesign(label->toolTip(), text))
            return;
        const QRect contents = label->contentsRect().adjusted(label->margin(), label->margin(), -label->margin(), -label->margin());
        const QSize hint = label->sizeHint();
        const QMargins frame = label->contentsMargins();
        const int pad = 2 * label->margin() + frame.left() + frame.right();
        const int padV = 2 * label->margin() + frame.top() + frame.bottom();
        if (label->wordWrap()) {
            const int need = label->heightForWidth(label->width());
            if (need > label->height() + kLeading)
                cut(label, text, need, label->height(), QStringLiteral("(height)"));
            // A single word longer than the line runs out of the label.
            if (!Qt::mightBeRichText(text) || label->textFormat() == Qt::PlainText) {
                const QFontMetrics fm(label->font());
                int longest = 0;
                for (const QString& word : text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts))
                    longest = std::max(longest, fm.horizontalAdvance(word));
                if (longest > contents.width())
                    cut(label, text, longest + pad, label->width());
            }
            drawnAt(label, contents);
            return;
        }
        const int needW = hint.width();
        const int needH = hint.height();
        if (needW > label->width())
            cut(label, text, needW, label->width());
        if (needH > label->height() + kLeading)
            cut(label, text, needH, label->height(), QStringLiteral("(height)"));
        // Where the text is drawn inside the label, by its alignment.
        const QSize textSize(std::min(needW - pad, contents.width()), std::min(needH - padV, contents.height()));
        drawnAt(label, QStyle::alignedRect(label->layoutDirection(), label->alignment(), textSize, contents));
    }

    // How much a style adds around a control's contents, measured at a size
    // large enough that no least size of the style applies.
    static QSize padding(const QStyle* style, QStyle::ContentsType type, const QStyleOption* opt, const QWidget* w)
    {
        const QSize big(2000, 1000);
        return style->sizeFromContents(type, opt, big, w) - big;
    }

    void checkPush(QPushButton* push)
    {
        QStyleOptionButton opt;
        (push->*(&PushAccess::initStyleOption))(&opt);
        const QString text = opt.text;
        if (text.isEmpty() || elidedByDesign(push->toolTip(), text))
            return;
        const QFontMetrics fm(push->font());
        const QSize textSize = fm.size(Qt::TextShowMnemonic, text);
        int w = textSize.width();
        int h = std::max(textSize.height(), fm.height());
        if (!opt.icon.isNull()) {
            w += opt.iconSize.width() + 4;
            h = std::max(h, opt.iconSize.height());
        }
        if (push->menu())
            w += push->style()->pixelMetric(QStyle::PM_MenuButtonIndicator, &opt, push);
        const QSize need = QSize(w, h) + padding(push->style(), QStyle::CT_PushButton, &opt, push);
        if (push->hasHeightForWidth()) {
            // A button that wraps its caption in its own paint says itself
            // what height its lines need at its width.
            const int needH = push->heightForWidth(push->width());
            if (needH > push->height())
                cut(push, plain(text), needH, push->height(), QStringLiteral("(wrapped)"));
            drawnAt(push, push->rect());
            return;
        }
        if (push->property("wrapsText").toBool()) {
            // A button that draws its caption wrapped in its own paint
            // (property "wrapsText") needs the lines' height beside its picture.
            const int room = push->width() - (need.width() - textSize.width());
            const QRect lines = fm.boundingRect(QRect(0, 0, std::max(room, 1), 100000), Qt::TextWordWrap, plain(text));
            const int pad = need.height() - h;
            if (lines.width() > room || lines.height() + pad > push->height() + kLeading)
                cut(push, plain(text), lines.height() + pad, push->height(), QStringLiteral("(wrapped)"));
            drawnAt(push, push->rect());
            return;
        }
        if (need.width() > push->width())
            cut(push, plain(text), need.width(), push->width());
        if (h > push->height() + kLeading)
            cut(push, plain(text), h, push->height(), QStringLiteral("(height)"));
        drawnAt(push, push->rect());
    }

    void checkTool(QToolButton* tool)
    {
        QStyleOptionToolButton opt;
        (tool->*(&ToolAccess::initStyleOption))(&opt);
        if (opt.text.isEmpty() || opt.toolButtonStyle == Qt::ToolButtonIconOnly
            || (opt.toolButtonStyle == Qt::ToolButtonFollowStyle && !opt.icon.isNull()))
            return;
        if (elidedByDesign(tool->toolTip(), opt.text))
            return;
        const QFontMetrics fm(tool->font());
        const QSize textSize = fm.size(Qt::TextShowMnemonic, opt.text);
        int w = textSize.width();
        int h = textSize.height();
        if (!opt.icon.isNull() && opt.toolButtonStyle != Qt::ToolButtonTextOnly) {
            if (opt.toolButtonStyle == Qt::ToolButtonTextUnderIcon) {
                w = std::max(w, opt.iconSize.width());
                h += 4 + opt.iconSize.height();
            } else {
                w += 4 + opt.iconSize.width();
                h = std::max(h, opt.iconSize.height());
            }
        }
        if (tool->popupMode() == QToolButton::MenuButtonPopup)
            w += tool->style()->pixelMetric(QStyle::PM_MenuButtonIndicator, &opt, tool);
        const QSize need = QSize(w, h) + padding(tool->style(), QStyle::CT_ToolButton, &opt, tool);
        if (need.width() > tool->width())
            cut(tool, plain(opt.text), need.width(), tool->width());
        if (h > tool->height() + kLeading)
            cut(tool, plain(opt.text), h, tool->height(), QStringLiteral("(height)"));
        drawnAt(tool, tool->rect());
    }

    template <class InitOption>
    void checkIndicator(QAbstractButton* button, QStyle::ContentsType type, InitOption init)
    {
        QStyleOptionButton opt;
        init(&opt);
        if (opt.text.isEmpty() || elidedByDesign(button->toolTip(), opt.text))
            return;
        // The button's own hint is the indicator, its spacing and the text.
        const QSize need = button->sizeHint();
        if (need.width() > button->width())
            cut(button, plain(opt.text), need.width(), button->width());
        if (button->fontMetrics().height() > button->height() + kLeading)
            cut(button, plain(opt.text), button->fontMetrics().height(), button->height(), QStringLiteral("(height)"));
        drawnAt(button, QRect(QPoint(0, 0), QSize(std::min(need.width(), button->width()), button->height())));
    }

    void checkGroup(QGroupBox* group)
    {
        QStyleOptionGroupBox opt;
        (group->*(&GroupAccess::initStyleOption))(&opt);
        if (group->title().isEmpty())
            return;
        const QRect label = group->style()->subControlRect(QStyle::CC_GroupBox, &opt, QStyle::SC_GroupBoxLabel, group);
        const QFontMetrics fm(group->font());
        const int need = fm.size(Qt::TextShowMnemonic, group->title()).width();
        // A style sheet's style measures the title's rectangle to the whole
        // pixel below, up to two pixels narrower than the text, and draws the
        // title unclipped: that much is not a cut.
        const int slack = group->style()->inherits("QStyleSheetStyle") ? 2 : 0;
        if (need > label.width() + slack || label.right() >= group->width() || label.left() < 0)
            cut(group, plain(group->title()), need + std::max(0, label.left()), std::min(label.width(), group->width()) + std::max(0, label.left()),
                QStringLiteral("(title)"));
    }

    void checkCombo(QComboBox* combo)
    {
        const QString text = combo->currentText();
        if (text.isEmpty())
            return;
        const QVariant itemTip = combo->itemData(combo->currentIndex(), Qt::ToolTipRole);
        if (elidedByDesign(combo->toolTip(), text) || elidedByDesign(itemTip.toString(), text))
            return;
        QStyleOptionComboBox opt;
        (combo->*(&ComboAccess::initStyleOption))(&opt);
        QRect edit = combo->style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, combo);
        int room = edit.width() - 2;  // the label is drawn one pixel in from each side
        if (!opt.currentIcon.isNull())
            room -= opt.iconSize.width() + 4;
        const int need = combo->fontMetrics().horizontalAdvance(text);
        if (need > room)
            cut(combo, text, need, room);
    }

    void checkEdit(QLineEdit* edit)
    {
        // What the user types may scroll; a shown value should not.
        const QString text = edit->text();
        if (!edit->isReadOnly() || text.isEmpty() || edit->echoMode() != QLineEdit::Normal
            || elidedByDesign(edit->toolTip(), text))
            return;
        QStyleOptionFrame opt;
        (edit->*(&EditAccess::initStyleOption))(&opt);
        const QRect contents = edit->style()->subElementRect(QStyle::SE_LineEditContents, &opt, edit)
                                   .marginsRemoved(edit->textMargins());
        const int room = contents.width() - 2 * 2;  // the edit's own margin either side of the text
        const int need = edit->fontMetrics().horizontalAdvance(text);
        if (need > room)
            cut(edit, text, need, room);
    }

    // The room a header section's text needs, or nothing for a section
    // without text or one elided by design.
    static QSize sectionNeed(QHeaderView* header, int logical)
    {
        QAbstractItemModel* model = header->model();
        const QString text = model->headerData(logical, header->orientation(), Qt::DisplayRole).toString();
        if (text.isEmpty()
            || elidedByDesign(model->headerData(logical, header->orientation(), Qt::ToolTipRole).toString(), text))
            return {};
        QStyleOptionHeader opt;
        (header->*(&HeaderAccess::initStyleOptionForIndex))(&opt, logical);
        const QVariant font = model->headerData(logical, header->orientation(), Qt::FontRole);
        QFont f = header->font();
        if (font.canConvert<QFont>())
            f = qvariant_cast<QFont>(font).resolve(f);
        opt.fontMetrics = QFontMetrics(f);
        opt.text = text;
        return header->style()->sizeFromContents(QStyle::CT_HeaderSection, &opt, QSize(), header);
    }

    void checkHeader(QHeaderView* header)
    {
        QAbstractItemModel* model = header->model();
        if (!model)
            return;
        const int count = header->count();
        for (int logical = 0; logical < count; ++logical) {
            if (header->isSectionHidden(logical) || header->sectionSize(logical) == 0)
                continue;
            const QSize need = sectionNeed(header, logical);
            const int room = header->orientation() == Qt::Horizontal ? header->sectionSize(logical) : header->width();
            if (need.width() > room)
                cut(header, model->headerData(logical, header->orientation(), Qt::DisplayRole).toString(), need.width(),
                    room, QStringLiteral("(section %1)").arg(logical));
        }
    }

    void checkTabs(QTabBar* tabs)
    {
        for (int i = 0; i < tabs->count(); ++i) {
            if (!tabs->isTabVisible(i) || tabs->tabText(i).isEmpty())
                continue;
            QStyleOptionTab opt;
            (tabs->*(&TabAccess::initStyleOption))(&opt, i);
            if (elidedByDesign(tabs->tabToolTip(i), tabs->tabText(i)))
                continue;
            const QRect text = tabs->style()->subElementRect(QStyle::SE_TabBarTabText, &opt, tabs);
            const int need = tabs->fontMetrics().size(Qt::TextShowMnemonic, tabs->tabText(i)).width();
            if (need > text.width())
                cut(tabs, plain(tabs->tabText(i)), need, text.width(), QStringLiteral("(tab %1)").arg(i));
        }
    }

    // A cell shows its text on one line in its column, or, where the view
    // wraps words, on as many lines as the row is high; what does not fit
    // is elided. Scrolling moves whole cells into view but never widens
    // one, so a table's or tree's cell has its column's width whatever the
    // scroll bars do; where the view cannot scroll sideways at all (its
    // horizontal scroll bar always off), only the part inside the viewport
    // is ever seen. A list without columns lays an item out as wide as its
    // text and scrolls to it, unless it cannot scroll sideways.
    void checkCells(QAbstractItemView* view)
    {
        auto* table = qobject_cast<QTableView*>(view);
        auto* tree = qobject_cast<QTreeView*>(view);
        const bool columns = table || tree;
        const bool fixedSideways = view->horizontalScrollBarPolicy() == Qt::ScrollBarAlwaysOff;
        if (!columns && !fixedSideways)
            return;
        if (auto* list = qobject_cast<QListView*>(view); list && list->wordWrap())
            return;
        QAbstractItemModel* model = view->model();
        if (!model)
            return;
        const QRect viewport = view->viewport()->rect();
        const int rows = std::min(model->rowCount(view->rootIndex()), 500);
        const int cols = model->columnCount(view->rootIndex());
        for (int row = 0; row < rows; ++row) {
            for (int col = 0; col < cols; ++col) {
                const QModelIndex index = model->index(row, col, view->rootIndex());
                QRect rect = view->visualRect(index);
                if (fixedSideways)
                    rect.setRight(std::min(rect.right(), viewport.right()));
                if (rect.isEmpty())
                    continue;
                const QString text = index.data(Qt::DisplayRole).toString();
                if (text.isEmpty() || elidedByDesign(index.data(Qt::ToolTipRole).toString(), text))
                    continue;
                QStyleOptionViewItem opt;
                (view->*(&ViewAccess::initViewItemOption))(&opt);
                QAbstractItemDelegate* delegate = view->itemDelegateForIndex(index);
                // On one line: a rectangle of no size leaves the style
                // nothing to wrap to.
                opt.rect = QRect();
                const QSize line = delegate->sizeHint(opt, index);
                if (line.width() <= rect.width())
                    continue;
                if (opt.features & QStyleOptionViewItem::WrapText) {
                    // Wrapped to the cell's width, the lines must fit its height.
                    opt.rect = rect;
                    const QSize wrapped = delegate->sizeHint(opt, index);
                    if (wrapped.width() <= rect.width() && wrapped.height() <= rect.height() + kLeading)
                        continue;
                    if (wrapped.width() <= rect.width()) {
                        cut(view, text, wrapped.height(), rect.height(),
                            QStringLiteral("(cell %1,%2, wrapped height)").arg(row).arg(col));
                        continue;
                    }
                }
                cut(view, text, line.width(), rect.width(), QStringLiteral("(cell %1,%2)").arg(row).arg(col));
            }
        }
    }

    // A table or tree scrolls sideways only for a text that needs the
    // room: some column as wide as a text in it (or its header's) needs, or
    // narrower. Columns all wider than what they show, past the viewport's
    // edge, bring a scroll bar that shows nothing more.
    void checkColumns(QAbstractItemView* view)
    {
        QHeaderView* header = nullptr;
        if (auto* table = qobject_cast<QTableView*>(view))
            header = table->horizontalHeader();
        else if (auto* tree = qobject_cast<QTreeView*>(view))
            header = tree->header();
        if (!header || !view->model())
            return;
        bool filled = false;
        for (int logical = 0; logical < header->count() && !filled; ++logical) {
            if (header->isSectionHidden(logical))
                continue;
            int need = view->sizeHintForColumn(logical);
            if (header->isVisibleTo(view))
                need = std::max(need, sectionNeed(header, logical).width());
            filled = need >= header->sectionSize(logical);
        }
        const int room = view->viewport()->width();
        const bool sidewaysNeeded = filled && header->length() > room;
        if (header->length() > room && !filled)
            cut(view, QStringLiteral("(columns)"), header->length(), room,
                QStringLiteral("(wider than the view, each column wider than its texts)"));
        checkPictures(view, sidewaysNeeded);
    }

    // Where a cell's picture (its decoration, or a widget set in the cell,
    // a label's pixmap within its alignment) lies, in the viewport.
    static QRect pictureOf(QAbstractItemView* view, const QModelIndex& index)
    {
        if (QWidget* widget = view->indexWidget(index)) {
            // A widget outside the viewport is hidden where it last was.
            const QRect area = widget->isVisibleTo(view) ? widget->geometry() : view->visualRect(index);
            const auto* label = qobject_cast<const QLabel*>(widget);
            if (!label || label->pixmap().isNull())
                return area;
            return QStyle::alignedRect(label->layoutDirection(), label->alignment(),
                                       label->pixmap().deviceIndependentSize().toSize(), area);
        }
        if (index.data(Qt::DecorationRole).isNull())
            return {};
        auto* delegate = qobject_cast<QStyledItemDelegate*>(view->itemDelegateForIndex(index));
        if (!delegate)
            return {};
        QStyleOptionViewItem opt;
        (view->*(&ViewAccess::initViewItemOption))(&opt);
        opt.rect = view->visualRect(index);
        (delegate->*(&DelegateAccess::initStyleOption))(&opt, index);
        return view->style()->subElementRect(QStyle::SE_ItemViewItemDecoration, &opt, view);
    }

    // A picture past the viewport's edge is hidden under the scroll bar or
    // the frame there: that is scrolling only where the view can scroll to
    // it and needs to. One report for each column.
    void checkPictures(QAbstractItemView* view, bool sidewaysNeeded)
    {
        const QRect viewport = view->viewport()->rect();
        const bool sideways = sidewaysNeeded && view->horizontalScrollBarPolicy() != Qt::ScrollBarAlwaysOff;
        const bool down = view->verticalScrollBarPolicy() != Qt::ScrollBarAlwaysOff
                          && view->verticalScrollBar()->value() < view->verticalScrollBar()->maximum();
        QAbstractItemModel* model = view->model();
        const int rows = std::min(model->rowCount(view->rootIndex()), 500);
        const int cols = model->columnCount(view->rootIndex());
        for (int col = 0; col < cols; ++col) {
            for (int row = 0; row < rows; ++row) {
                const QRect picture = pictureOf(view, model->index(row, col, view->rootIndex()));
                if (picture.isEmpty() || picture.bottom() < 0)  // scrolled past: back by scrolling
                    continue;
                const bool pastSide = picture.right() > viewport.right() && !sideways;
                const bool pastFoot = picture.bottom() > viewport.bottom() && !down;
                if (pastSide || pastFoot) {
                    cut(view, QStringLiteral("(picture)"), pastSide ? picture.right() + 1 : picture.bottom() + 1,
                        pastSide ? viewport.width() : viewport.height(),
                        QStringLiteral("(cell %1,%2 past the viewport)").arg(row).arg(col));
                    break;
                }
            }
        }
    }

    // A text is cut, too, where another widget lies over it (or it over the
    // other): two controls that share pixels cannot both be read.
    void checkCovered(QWidget* w, const QRect& text)
    {
        for (QWidget* other : widgets_) {
            if (other == w || other == window_ || isContainer(other) || other->isAncestorOf(w) || w->isAncestorOf(other))
                continue;
            if (isViewport(other) || isViewport(w->parentWidget()) != isViewport(other->parentWidget()))
                continue;
            const QRect area(other->mapTo(window_, QPoint(0, 0)), other->size());
            const QRect shared = area.intersected(text);
            if (shared.isEmpty())
                continue;
            // Report a pair once.
            if (coveredPairs_.contains(std::make_pair(other, w)))
                continue;
            coveredPairs_.append(std::make_pair(w, other));
            QString label;
            if (auto* l = qobject_cast<QLabel*>(w))
                label = l->text();
            else if (auto* b = qobject_cast<QAbstractButton*>(w))
                label = plain(b->text());
            cut(w, label, text.width(), text.width() - shared.width(),
                QStringLiteral("(covered by %1)").arg(pathOf(other, window_)));
        }
    }

    QWidget* window_;
    QList<QWidget*> widgets_;
    QList<std::pair<QWidget*, QRect>> textRects_;
    QList<std::pair<QWidget*, QWidget*>> coveredPairs_;
    QList<CutText> cuts_;
};

QFont defaultFont()
{
    // Qt's own font, as the application had it before any test changed it.
    static const QFont font = QApplication::font();
    return font;
}

}  // namespace

QList<CutText> cutTexts(QWidget* window)
{
    return Walker(window).run();
}

QString describe(const QList<CutText>& cuts)
{
    QStringList lines;
    for (const CutText& c : cuts)
        lines << QStringLiteral("%1: \"%2\" needs %3 px, has %4").arg(c.where, c.text).arg(c.need).arg(c.room);
    return lines.join(QLatin1Char('\n'));
}

QList<FontCase> fontCases()
{
    const QStringList families = QFontDatabase::families();
    QList<FontCase> cases{{"Qt default", defaultFont()}};
    // Qt's own font where the desktop sets none is DejaVu Sans 9 pt when
    // fontconfig prefers it; with other fonts installed (Noto Sans, say) the
    // default is another family, so DejaVu Sans 9 pt is tried on its own.
    if (families.contains(QStringLiteral("DejaVu Sans")) &&
        QFontInfo(defaultFont()).family() != QStringLiteral("DejaVu Sans"))
        cases.append({"DejaVu Sans 9 pt", QFont(QStringLiteral("DejaVu Sans"), 9)});
    if (families.contains(QStringLiteral("Noto Sans")))
        cases.append({"Noto Sans 10 pt", QFont(QStringLiteral("Noto Sans"), 10)});
    if (families.contains(QStringLiteral("Cantarell")))
        cases.append({"Cantarell 11 pt", QFont(QStringLiteral("Cantarell"), 11)});
    else
        cases.append({"DejaVu Sans 11 pt", QFont(QStringLiteral("DejaVu Sans"), 11)});
    return cases;
}

AppFont::AppFont(const QFont& font)
{
    defaultFont();
    before_ = QApplication::font();
    QApplication::setFont(font);
}

AppFont::~AppFont()
{
    QApplication::setFont(before_);
}

bool fitsScreen(QWidget* window, QSize screen)
{
    const QSize frame = window->frameGeometry().size().expandedTo(window->size());
    return frame.width() <= screen.width() && frame.height() <= screen.height();
}

void saveShot(QWidget* window, const QString& name)
{
    const QString dir = qEnvironmentVariable("QVN_SHOTS");
    if (dir.isEmpty())
        return;
    QDir().mkpath(dir);
    QString file = name;
    file.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9._-]+")), QStringLiteral("_"));
    window->grab().save(QDir(dir).filePath(file + QStringLiteral(".png")));
}

}  // namespace qvn::testing
