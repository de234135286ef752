/*
 * Moves one panel at a time between a bar's panel list and a set of edit fields. ShowPanel loads
 * panel i into the fields and ApplyPanel writes them back; the current position is held only as
 * the text of txtIndex, which position() reads. Edits raise the changed flag, and colour and font
 * edits also restyle txtCaption as a preview. Prev and Next apply the shown panel before they load
 * its neighbour. The constructor creates the controls before it connects them, because the
 * handlers read several fields at once.
 */
#include "ppgStatusBar.h"

#include "OleColor.h"
#include "StatusBarControl.h"
#include "StatusBarError.h"
#include "VbConvert.h"
#include "ucStatusBar.h"
#include "ui/TextFit.h"
#include "ui/Twips.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

// Returns its argument with the type kept, so a control can be created, named and placed within
// the assignment to its member.
template <typename W> W* place(W* w, const char* name, QRect geometry) {
    w->setObjectName(QString::fromLatin1(name));
    w->setGeometry(geometry);
    return w;
}

/** The page's font rule: like the bar's, but any failure while filling gives none. */
FontRef makePageFont(const QString& name, double size, bool underline, bool italic, bool bold,
                     bool strikethrough) {
    // Previews run through here while a name or size is still being typed, so an error from
    // MakeFont has to end as "no font" and not as an exception inside a signal handler.
    try {
        // The page has no field for the character set, so a font built here carries 134 whatever
        // the panel's font had.
        return MakeFont(name, 134, size, underline, italic, bold, strikethrough);
    } catch (const StatusBarError&) {
        return nullptr;
    }
}

/** The caption `lblCaption(index)` at (x, y) twips. */
void addCaption(QWidget* frame, int index, const char* text, int x, int y) {
    auto* l = new QLabel(QString::fromUtf8(text), frame);
    l->setObjectName(QStringLiteral("lblCaption%1").arg(index));
    l->move(Twips::px(x), Twips::px(y));
    // The size comes from the text and the font inherited from the page, which is why the
    // constructor sets the page font before it creates any caption.
    l->adjustSize();
}

// Selects entry value, counted from 0. With three entries 0 to 2 are accepted, while -1 or 3
// throws; QComboBox itself would take such a value silently and end up with no selection.
void setComboPosition(QComboBox* box, qint32 value) {
    if (value < 0 || value >= box->count())
        throw StatusBarError(StatusBarError::Kind::OutOfRange,
                             QStringLiteral("Invalid property value"));
    box->setCurrentIndex(value);
}

} // namespace

ppgStatusBar::ppgStatusBar(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("ppgStatusBar"));
    setWindowTitle(QStringLiteral("Panels"));
    setFont(songTi9()->toQFont());
    // At 15 twips per pixel this is 397 by 243 pixels.
    setFixedSize(Twips::px(5955), Twips::px(3645));

    // Created row by row, left to right: the order of creation is the tab order.
    fraPanels = place(new QGroupBox(this), "fraPanels", Twips::rect(90, 30, 5745, 3495));
    createPositionRow();
    createUpperFields();
    createLowerFields();
    // Connecting comes after all three create steps. Adding the first item to a combo box already
    // emits change signals, and previewFont reads controls from both the upper and the lower rows,
    // whose pointers have no value until they are created.
    connectFields();
    connectButtons();

    // Captions and list items whole ("1 - Right Justify", "DateFormat:") in this machine's face.
    TextFit::growAcross(this, TextFit::neededAcross(this));
}

void ppgStatusBar::createPositionRow() {
    QWidget* f = fraPanels;
    addCaption(f, 0, "Index:", 150, 270);
    cmdPrev =
        place(new QPushButton(QStringLiteral("<"), f), "cmdPrev", Twips::rect(1140, 210, 315, 315));
    txtIndex =
        place(new QLineEdit(QStringLiteral("0"), f), "txtIndex", Twips::rect(1470, 210, 525, 315));
    // Disabled, so only the page's own code changes the position; position() relies on this text.
    txtIndex->setEnabled(false);
    txtIndex->setAlignment(Qt::AlignCenter);
    cmdNext =
        place(new QPushButton(QStringLiteral(">"), f), "cmdNext", Twips::rect(2010, 210, 315, 315));
    cmdAdd = place(new QPushButton(QStringLiteral("Insert"), f), "cmdAdd",
                   Twips::rect(2460, 210, 975, 315));
    cmdNew = place(new QPushButton(QStringLiteral("New"), f), "cmdNew",
                   Twips::rect(3540, 210, 975, 315));
    cmdRemove = place(new QPushButton(QStringLiteral("Remove"), f), "cmdRemove",
                      Twips::rect(4620, 210, 975, 315));
}

void ppgStatusBar::createUpperFields() {
    QWidget* f = fraPanels;
    addCaption(f, 1, "Caption:", 120, 690);
    txtCaption = place(new QLineEdit(f), "txtCaption", Twips::rect(1170, 630, 4425, 315));
    addCaption(f, 7, "Key:", 120, 1110);
    txtKey = place(new QLineEdit(f), "txtKey", Twips::rect(1170, 1050, 1485, 300));
    addCaption(f, 6, "TextColor:", 3030, 1110);
    cmbTextColor = place(new QComboBox(f), "cmbTextColor", Twips::rect(4110, 1050, 1485, 300));
    cmbTextColor->setEditable(true);
    // Typed texts are values, not new list entries (Qt would add them on Enter).
    cmbTextColor->setInsertPolicy(QComboBox::NoInsert);
    // This entry is not a number, and that is what marks it as the default colour: ApplyPanel
    // stores "-1" for it and ShowPanel turns -1 back into this text.
    cmbTextColor->addItem(QStringLiteral("(默认)"));
    addCaption(f, 2, "Alignment:", 150, 1500);
    cmbAlignment = place(new QComboBox(f), "cmbAlignment", Twips::rect(1170, 1440, 1485, 300));
    // The order matters: the list position itself is the value stored in the panel, so entry 1
    // must stay right alignment. The same holds for the auto-size and border style lists.
    cmbAlignment->addItems({QStringLiteral("0 - Left Justify"), QStringLiteral("1 - Right Justify"),
                            QStringLiteral("2 - Center")});
    addCaption(f, 8, "FontName:", 3030, 1500);
    cmbFontName = place(new QComboBox(f), "cmbFontName", Twips::rect(4110, 1440, 1485, 300));
    cmbFontName->setEditable(true);
    cmbFontName->setInsertPolicy(QComboBox::NoInsert);
    cmbFontName->addItems({QStringLiteral("宋体"), QStringLiteral("楷体_gb2312"),
                           QStringLiteral("隶书"), QStringLiteral("黑体"),
                           QStringLiteral("MS Sans Serif")});
    addCaption(f, 3, "AutoSize:", 150, 1890);
    cmbAutoSize = place(new QComboBox(f), "cmbAutoSize", Twips::rect(1170, 1830, 1485, 300));
    cmbAutoSize->addItems({QStringLiteral("0 - No AutoSize"), QStringLiteral("1 - By Text"),
                           QStringLiteral("2 - By Control")});
    addCaption(f, 9, "FontSize:", 3030, 1890);
    txtFontSize = place(new QLineEdit(f), "txtFontSize", Twips::rect(4110, 1830, 1485, 300));
}

void ppgStatusBar::createLowerFields() {
    QWidget* f = fraPanels;
    addCaption(f, 4, "MinWidth:", 150, 2280);
    txtMinWidth = place(new QLineEdit(QStringLiteral("1200"), f), "txtMinWidth",
                        Twips::rect(1170, 2220, 735, 300));
    txtActualMinWidth = place(new QLineEdit(QStringLiteral("1200"), f), "txtActualMinWidth",
                              Twips::rect(1920, 2220, 735, 300));
    // Shows a width the bar reports. ShowPanel refreshes it, ApplyPanel leaves it out, and it is
    // not connected to the changed flag.
    txtActualMinWidth->setReadOnly(true);
    QPalette pal = txtActualMinWidth->palette();
    pal.setColor(QPalette::Base, oleColorToQColor(OleColors::ScrollBar));
    pal.setColor(QPalette::Text, oleColorToQColor(OleColors::InactiveCaptionText));
    txtActualMinWidth->setPalette(pal);
    chkBold = place(new QCheckBox(QStringLiteral("Bold"), f), "chkBold",
                    Twips::rect(3030, 2243, 765, 255));
    chkStrikethrough = place(new QCheckBox(QStringLiteral("Strikethrough"), f), "chkStrikethrough",
                             Twips::rect(4110, 2243, 1545, 255));
    addCaption(f, 5, "DateFormat:", 150, 2670);
    txtDateFormat = place(new QLineEdit(f), "txtDateFormat", Twips::rect(1170, 2610, 1485, 300));
    chkItalic = place(new QCheckBox(QStringLiteral("Italic"), f), "chkItalic",
                      Twips::rect(3030, 2640, 975, 255));
    chkUnderline = place(new QCheckBox(QStringLiteral("UnderLine"), f), "chkUnderline",
                         Twips::rect(4110, 2640, 1155, 255));
    addCaption(f, 10, "PanelBorderStyle:", 150, 3060);
    cmbPanelBorderStyle =
        place(new QComboBox(f), "cmbPanelBorderStyle", Twips::rect(1800, 3030, 1485, 300));
    cmbPanelBorderStyle->addItems({QStringLiteral("0 - stbPBSNone"),
                                   QStringLiteral("1 - stbPBSInset"),
                                   QStringLiteral("2 - stbPBSOutset")});
}

// Splits the fields into those that only raise the changed flag and those that also restyle
// txtCaption. The preview handlers raise the flag themselves, so each field needs just one of the
// two.
void ppgStatusBar::connectFields() {
    const auto markChanged = [this] { setChanged(true); };
    for (QLineEdit* e : {txtCaption, txtKey, txtMinWidth, txtDateFormat})
        connect(e, &QLineEdit::textChanged, this, markChanged);
    for (QComboBox* c : {cmbAlignment, cmbAutoSize, cmbPanelBorderStyle})
        connect(c, &QComboBox::currentIndexChanged, this, markChanged);
    // editTextChanged covers typing and setEditText; activated covers picking an entry, even the
    // one already current.
    connect(cmbTextColor, &QComboBox::editTextChanged, this, [this] { previewTextColor(); });
    connect(cmbTextColor, &QComboBox::activated, this, [this] { previewTextColor(); });
    connect(cmbFontName, &QComboBox::editTextChanged, this, [this] { previewFont(); });
    connect(cmbFontName, &QComboBox::activated, this, [this] { previewFont(); });
    connect(txtFontSize, &QLineEdit::textChanged, this, [this] { previewFont(); });
    for (QCheckBox* c : {chkBold, chkStrikethrough, chkItalic, chkUnderline})
        connect(c, &QCheckBox::stateChanged, this, [this] { previewFont(); });
}

void ppgStatusBar::connectButtons() {
    connect(cmdPrev, &QPushButton::clicked, this, [this] { guarded([this] { cmdPrev_Click(); }); });
    connect(cmdNext, &QPushButton::clicked, this, [this] { guarded([this] { cmdNext_Click(); }); });
    connect(cmdAdd, &QPushButton::clicked, this, [this] { guarded([this] { cmdAdd_Click(); }); });
    connect(cmdNew, &QPushButton::clicked, this, [this] { guarded([this] { cmdNew_Click(); }); });
    connect(cmdRemove, &QPushButton::clicked, this,
            [this] { guarded([this] { cmdRemove_Click(); }); });
}

// Runs a button's handler and turns a StatusBarError into the errorOccurred signal, since an
// exception must not travel out of a slot into Qt's event loop. Other exception types pass
// through.
template <typename F> void ppgStatusBar::guarded(F&& handler) {
    try {
        handler();
    } catch (const StatusBarError& e) {
        emit errorOccurred(QString::fromStdString(e.what()));
    }
}

void ppgStatusBar::setSelectedControls(const QList<ucStatusBar*>& controls) {
    m_selected.clear();
    // Guarded pointers: a bar deleted while it is selected reads as null afterwards, and control()
    // then reports no bar.
    for (ucStatusBar* c : controls)
        m_selected << QPointer<ucStatusBar>(c);
    SelectionChanged();
}

// Null when nothing is selected or the first bar has been destroyed; a later bar in the selection
// does not take its place. Callers test the result each time and do not keep it.
StatusBarControl* ppgStatusBar::control() const {
    if (m_selected.isEmpty() || !m_selected.first())
        return nullptr;
    return &m_selected.first()->control();
}

// Signals only a real change of state, so the many field signals fired during one ShowPanel do not
// each reach the designer.
void ppgStatusBar::setChanged(bool changed) {
    if (m_changed == changed)
        return;
    m_changed = changed;
    emit changedFlagChanged(changed);
}

// Blank text reads as 0, which is the state cmdRemove_Click leaves behind when no panel remains. A
// number too large for 16 bits throws.
qint16 ppgStatusBar::position() const {
    return VbConvert::toInt16(VbConvert::leadingNumber(txtIndex->text()));
}

void ppgStatusBar::SelectionChanged() {
    ShowPanel(position());
}

void ppgStatusBar::ApplyChanges() {
    StatusBarControl* c = control();
    if (!c)
        return;
    const int i = position();
    // On a bar without panels position() gives 0, which fails the range test, so nothing is
    // written.
    if (i >= 0 && i < c->ItemCount())
        ApplyPanel(i);
}

// Loads panel i into the fields. A position outside the list, or no bar, leaves the fields and
// txtIndex as they are. Filling the fields fires the same signals as typing, so the previews
// follow along and the changed flag has to be cleared at the end.
void ppgStatusBar::ShowPanel(int i) {
    StatusBarControl* c = control();
    if (!c || i < 0 || i >= c->ItemCount())
        return;
    txtCaption->setText(c->Caption(i));
    txtKey->setText(c->Key(i));
    setComboPosition(cmbAlignment, c->Alignment(i));
    setComboPosition(cmbAutoSize, c->AutoSize(i));
    setComboPosition(cmbPanelBorderStyle, c->PanelBorderStyle(i));
    txtMinWidth->setText(VbConvert::formatSingle(c->MinWidth(i)));
    txtDateFormat->setText(c->DateFormat(i));
    const qint32 colour = VbConvert::textToInt32(c->TextColor(i));
    // The unsigned cast keeps system colours readable: 255 becomes "&HFF", and a negative value
    // such as -2147483630 becomes "&H80000012" instead of a number with a minus sign.
    cmbTextColor->setEditText(colour == -1 ? QStringLiteral("(默认)")
                                           : QStringLiteral("&H") +
                                                 QString::number(quint32(colour), 16).toUpper());
    // Starts from the field's present palette, so the text colour set by previewTextColor survives
    // and only the background changes to the bar's.
    QPalette pal = txtCaption->palette();
    pal.setColor(QPalette::Base, oleColorToQColor(c->BackColor()));
    txtCaption->setPalette(pal);
    txtActualMinWidth->setText(VbConvert::formatSingle(c->ActualMinWidth(i)));
    const FontRef font = c->PanelFont(i);
    cmbFontName->setEditText(font->Name);
    txtFontSize->setText(VbConvert::formatFixed4(font->SizeTenThousandths));
    chkBold->setChecked(font->Bold);
    chkStrikethrough->setChecked(font->Strikethrough);
    chkItalic->setChecked(font->Italic);
    chkUnderline->setChecked(font->Underline);
    // From here on position() names the panel on show, and Apply, Prev and Next work on it.
    txtIndex->setText(QString::number(i));
    // Must stay last: the assignments above have raised the flag through the connected signals.
    setChanged(false);
}

FontRef ppgStatusBar::pageFont() const {
    return makePageFont(cmbFontName->currentText(), VbConvert::leadingNumber(txtFontSize->text()),
                        chkUnderline->isChecked(), chkItalic->isChecked(), chkBold->isChecked(),
                        chkStrikethrough->isChecked());
}

// Writes the fields to panel i through the bar's setters. The caller checks the range of i; errors
// from the bar or from number conversion are passed on.
void ppgStatusBar::ApplyPanel(int i) {
    StatusBarControl* c = control();
    if (!c)
        return;
    c->setCaption(i, txtCaption->text());
    c->setKey(i, txtKey->text());
    c->setAlignment(i, cmbAlignment->currentIndex());
    c->setAutoSize(i, cmbAutoSize->currentIndex());
    c->setPanelBorderStyle(i, cmbPanelBorderStyle->currentIndex());
    // Reads the number at the start of the text: "1200" gives 1200, "12ab" gives 12 and a blank
    // field gives 0.
    c->setMinWidth(i, VbConvert::toSingle(VbConvert::leadingNumber(txtMinWidth->text())));
    c->setDateFormat(i, txtDateFormat->text());
    const QString colourText = cmbTextColor->currentText();
    // The text is stored as typed when all of it is a number, for example "&HFF"; otherwise, as
    // with "(默认)", "-1" is stored.
    c->setTextColor(i, VbConvert::wholeNumber(colourText) ? colourText : QStringLiteral("-1"));
    const FontRef f = pageFont();
    // pageFont gives null for a blank font name, and the comparisons below dereference it.
    if (!f)
        throw StatusBarError::objectMissing();
    // A font equal to the bar's own is stored as none, so the panel holds no separate font object.
    // A different font is stored only if it differs from what PanelFont already returns, which
    // avoids replacing an object with an equal one.
    if (SameFont(*f, *c->Font()))
        c->setPanelFont(i, nullptr);
    else if (!SameFont(*f, *c->PanelFont(i)))
        c->setPanelFont(i, f);
}

// The colour the typed text stands for, or the bar's text colour when it is not a number. Throws
// when the number does not fit 32 bits, such as "9999999999"; previewTextColor handles that.
QColor ppgStatusBar::PreviewTextColor() const {
    StatusBarControl* c = control();
    const OleColor fore = c ? c->ForeColor() : OleColors::ButtonText;
    const QString text = cmbTextColor->currentText().trimmed().toUpper();
    if (VbConvert::wholeNumber(text))
        return oleColorToQColor(VbConvert::textToInt32(text));
    return oleColorToQColor(fore);
}

void ppgStatusBar::previewTextColor() {
    QColor colour;
    try {
        colour = PreviewTextColor();
    } catch (const StatusBarError&) {
        StatusBarControl* c = control();
        colour = oleColorToQColor(c ? c->ForeColor() : OleColors::ButtonText);
    }
    QPalette pal = txtCaption->palette();
    pal.setColor(QPalette::Text, colour);
    txtCaption->setPalette(pal);
    setChanged(true);
}

// Without a usable font, for example while the name is blank, the caption keeps its last look, but
// the edit still counts as a change.
void ppgStatusBar::previewFont() {
    if (const FontRef f = pageFont())
        txtCaption->setFont(f->toQFont());
    setChanged(true);
}

void ppgStatusBar::cmdPrev_Click() {
    const int i = position();
    if (i > 0) {
        // Applied before moving, because ShowPanel overwrites the fields. If applying throws, the
        // page stays on panel i with the entries intact.
        ApplyPanel(i);
        ShowPanel(i - 1);
    }
}

void ppgStatusBar::cmdNext_Click() {
    StatusBarControl* c = control();
    const int i = position();
    // With three panels this moves on from 0 and 1 and does nothing at 2.
    if (c && i < c->ItemCount() - 1) {
        ApplyPanel(i);
        ShowPanel(i + 1);
    }
}

void ppgStatusBar::cmdAdd_Click() {
    StatusBarControl* c = control();
    if (!c)
        return;
    const int i = position();
    c->AddPanel(i);
    c->Refresh();
    // Show the inserted panel, so the fields on show belong to the panel txtIndex names.
    ShowPanel(i);
}

void ppgStatusBar::cmdNew_Click() {
    StatusBarControl* c = control();
    if (!c)
        return;
    c->AddPanel();
    c->Refresh();
    // The count is read after the add: with three panels before, the page goes to position 3.
    ShowPanel(c->ItemCount() - 1);
}

void ppgStatusBar::cmdRemove_Click() {
    StatusBarControl* c = control();
    if (!c)
        return;
    c->RemovePanel(position());
    c->Refresh();
    // Blanked first, because ShowPanel(0) does nothing on an empty list; the field then stays
    // blank. If panels remain, ShowPanel writes "0" here.
    txtIndex->setText(QString());
    ShowPanel(0);
}
