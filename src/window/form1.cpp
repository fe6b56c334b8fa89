#include "window/form1.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <algorithm>

#include "calculator/commands.h"
#include "window/accessibility.h"
#include "window/form1_layout.h"
#include "window/key_translation.h"
#include "window/translation.h"
#include "window/twips.h"

namespace kelvaron::window {
namespace {

// Builds the object name of an array member: "Picture1" and 0 give "Picture1(0)".
QString Indexed(const char* name, int index) {
    return QString::fromLatin1(name) + u'(' + QString::number(index) + u')';
}

// A panel with the sunken border of a picture box; children are placed
// within its border.
QFrame* MakePanel(QWidget* parent, int index, const Twips& scale, QRect twips) {
    auto* panel = new QFrame(parent);
    panel->setObjectName(Indexed("Picture1", index));
    panel->setFrameStyle(QFrame::WinPanel | QFrame::Sunken);
    panel->setGeometry(scale.Rect(twips));
    panel->setFocusPolicy(Qt::TabFocus);
    return panel;
}

QRect InPanel(const QFrame* panel, const Twips& scale, int left, int top, int width, int height) {
    return scale.Rect(left, top, width, height).translated(panel->contentsRect().topLeft());
}

}  // namespace

QFont CalculatorFont() {
    // One family that holds both the Latin captions and the Japanese menus. A
    // list of families makes Qt ask fontconfig for the whole fallback chain
    // while loading the font, before the first show; with one family that
    // search runs only for a glyph the family lacks (another CJK font, found
    // by fontconfig, where this one is not installed).
    QFont font(QStringLiteral("Noto Sans CJK JP"));
    // Used for matching only where the named family is not installed. 9 points are 12 pixels at 96
    // DPI.
    font.setStyleHint(QFont::SansSerif);
    font.setPointSize(9);
    return font;
}

Form1::Form1(WatchedState& state, Twips twips, QWidget* parent)
    : QMainWindow(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                              Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                              Qt::WindowCloseButtonHint),
      options_(state.OptionsRecord()),
      core_(state.Core()),
      twips_(twips) {
    connect(&state, &WatchedState::EngineChanged, this, [this] { Refresh(); });
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Kelvaron"));
    setFont(CalculatorFont());
    BuildMenus();
    BuildControls();
    // Fixed border: the window is exactly the menu bar and the client area.
    layout()->setSizeConstraint(QLayout::SetFixedSize);

    // The single buttons are watched by their own CCommandButton.
    for (const ControlName name :
         {ControlName::Command2, ControlName::Command3, ControlName::Command4,
          ControlName::Command5, ControlName::Command9}) {
        auto watcher = std::make_unique<CCommandButton>([this] { FocusEquals(); });
        watcher->SetCommandButton(Command({name, -1}));
        commandButtons_.push_back(std::move(watcher));
    }

    keyRouter_ = std::make_unique<KeyRouter>(
        *this, [this](const QKeyEvent& event, FocusOnKeyUp focus) { OnKey(event, focus); });
    QCoreApplication::instance()->installEventFilter(keyRouter_.get());

    // Drops on any control reach the window: the controls take none of their own.
    setAcceptDrops(true);

    EqualsButton()->setFocus(Qt::OtherFocusReason);
    Refresh();
}

Form1::~Form1() = default;

void Form1::BuildControls() {
    client_ = new QWidget(this);
    client_->setObjectName(QStringLiteral("ClientArea"));
    client_->setFixedSize(twips_.ToPixelsX(kClientWidth), twips_.ToPixelsY(kClientHeight));
    setCentralWidget(client_);
    client_->installEventFilter(this);

    // Created in tab order: buttons, then the display and indicator panels.
    for (const ButtonPlace& button : Form1Buttons()) {
        QPushButton* widget =
            AddButton({button.name, button.index}, QString::fromLatin1(button.caption),
                      QRect(button.left, button.top, button.width, button.height));
        if (button.accessibleName != nullptr) {
            widget->setAccessibleName(tr(button.accessibleName));
        }
        if (button.accessibleDescription != nullptr) {
            widget->setAccessibleDescription(tr(button.accessibleDescription));
        }
    }

    picture1_[0] = MakePanel(client_, 0, twips_, QRect(120, 120, 3615, 270));
    picture1_[0]->setAccessibleName(tr("ディスプレイ"));
    picture1_[0]->setBackgroundRole(QPalette::Base);
    picture1_[0]->setAutoFillBackground(true);
    picture1_[1] = MakePanel(client_, 1, twips_, QRect(150, 480, 420, 300));
    picture1_[1]->setAccessibleName(tr("メモリ"));

    label1_ = new QLabel(picture1_[0]);
    label1_->setObjectName(QStringLiteral("Label1"));
    label1_->setGeometry(InPanel(picture1_[0], twips_, 0, 15, 3540, 180));
    label1_->setTextFormat(Qt::PlainText);
    label1_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    label1_->setBackgroundRole(QPalette::Base);
    label1_->setForegroundRole(QPalette::Text);
    label1_->setAutoFillBackground(true);

    label2_ = new QLabel(picture1_[1]);
    label2_->setObjectName(QStringLiteral("Label2"));
    label2_->setGeometry(InPanel(picture1_[1], twips_, 120, 30, 135, 180));
    label2_->setTextFormat(Qt::PlainText);
    label2_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);

    for (QWidget* watched :
         {static_cast<QWidget*>(picture1_[0]), static_cast<QWidget*>(picture1_[1]),
          static_cast<QWidget*>(label1_), static_cast<QWidget*>(label2_)}) {
        watched->installEventFilter(this);
    }

    for (const LinePlace& place : Form1Lines()) {
        auto* line = new QWidget(client_);
        line->setObjectName(Indexed("Line1", place.index));
        line->setGeometry(twips_.Rect(place.left, kLineTop, kLineWidth, kLineBottom - kLineTop));
        line->setBackgroundRole(place.role);
        line->setAutoFillBackground(true);
        // A click on a line is a click on the window background.
        line->setAttribute(Qt::WA_TransparentForMouseEvents);
        DescribeAs(*line, QAccessible::Separator);
    }
}

QPushButton* Form1::AddButton(ControlId id, const QString& caption, QRect twips) {
    auto* button = new QPushButton(caption, client_);
    button->setObjectName(QString::fromStdString(ControlIdText(id)));
    button->setAccessibleName(caption);
    button->setGeometry(twips_.Rect(twips));
    // Enter presses the focused button, as Space does; Qt does this outside
    // dialogs only for auto-default buttons.
    button->setAutoDefault(true);
    connect(button, &QPushButton::clicked, this, [this, id] { Click(id); });
    const bool arrayButton = id.name == ControlName::Command1 || id.name == ControlName::Command6 ||
                             id.name == ControlName::Command8 ||
                             (id.name == ControlName::Command7 && id.index == 1);
    if (arrayButton) {
        WatchMouseUp(button, this, [this] { FocusEquals(); });
        arrayButtons_.push_back(button);
    }
    buttons_.push_back({id, button});
    return button;
}

void Form1::BuildMenus() {
    QMenuBar* bar = menuBar();
    auto addMenu = [](auto* owner, const QString& caption, const char* name) {
        QMenu* menu = owner->addMenu(caption);
        menu->setObjectName(QString::fromLatin1(name));
        menu->setAttribute(Qt::WA_WindowPropagation);  // the window's font
        return menu;
    };

    QMenu* edit = addMenu(bar, tr("編集(&E)"), "Menu_Edit");
    menuEditCopy_ = edit->addAction(tr("コピー(&C)"));
    menuEditCopy_->setObjectName(QStringLiteral("Menu_Edit_Copy"));
    menuEditCopy_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_C));
    connect(menuEditCopy_, &QAction::triggered, this, [this] { Menu_Edit_Copy_Click(); });
    menuEditPaste_ = edit->addAction(tr("貼り付け(&P)"));
    menuEditPaste_->setObjectName(QStringLiteral("Menu_Edit_Paste"));
    menuEditPaste_->setShortcuts(
        {QKeySequence(Qt::CTRL | Qt::Key_V), QKeySequence(Qt::SHIFT | Qt::Key_Insert)});
    connect(menuEditPaste_, &QAction::triggered, this, [this] { Menu_Edit_Paste_Click(); });

    QMenu* visual = addMenu(bar, tr("表示(&V)"), "Menu_Visual");
    QMenu* format = addMenu(visual, tr("書式(&F)"), "Menu_Format");
    // The position of a caption is the number of its DisplayFormat: i is cast to the enum on a
    // click and compared with it in ShowOptions. Reordering the captions alone would choose the
    // wrong formats.
    const QString formatCaptions[] = {tr("時:分:秒(&1)"), tr("分:秒(&2)"), tr("秒(&3)")};
    for (int i = 0; i < 3; ++i) {
        QAction* action = format->addAction(formatCaptions[i]);
        action->setObjectName(Indexed("Menu_Format_Type", i));
        action->setCheckable(true);
        connect(action, &QAction::triggered, this, [this, i] { Menu_Format_Type_Click(i); });
        menuFormatType_[static_cast<std::size_t>(i)] = action;
    }
    // The separator takes slot 3 of the array, which is why loops over the formats stop at 2.
    menuFormatType_[3] = format->addSeparator();
    menuFormatType_[3]->setObjectName(Indexed("Menu_Format_Type", 3));

    // A click flips a checkable action's mark before triggered() is sent;
    // the handlers change the record and set every mark from it again.
    menuFormatSave_ = format->addAction(tr("設定を保存する(&S)"));
    menuFormatSave_->setObjectName(QStringLiteral("Menu_Format_Save"));
    menuFormatSave_->setCheckable(true);
    connect(menuFormatSave_, &QAction::triggered, this, [this] { Menu_Format_Save_Click(); });

    menuDnDisAdd_ = visual->addAction(tr("ドロップで常に加算(&A)"));
    menuDnDisAdd_->setObjectName(QStringLiteral("Menu_DnDisAdd"));
    menuDnDisAdd_->setCheckable(true);
    connect(menuDnDisAdd_, &QAction::triggered, this, [this] { Menu_DnDisAdd_Click(); });

    menuHistory_[0] = visual->addSeparator();
    menuHistory_[0]->setObjectName(Indexed("Menu_History", 0));
    menuHistory_[1] = visual->addAction(tr("履歴(&H)"));
    menuHistory_[1]->setObjectName(Indexed("Menu_History", 1));
    menuHistory_[1]->setCheckable(true);
    connect(menuHistory_[1], &QAction::triggered, this, [this] { Menu_History_Click(1); });
    // Has to come last: it dereferences the checkable actions created above.
    ShowOptions();
}

// No action group keeps the formats exclusive; this loop does. With format 1 the marks become off,
// on, off. setChecked() does not send triggered(), so the handlers can call this without being run
// again.
void Form1::ShowOptions() {
    for (int i = 0; i < 3; ++i) {
        menuFormatType_[static_cast<std::size_t>(i)]->setChecked(i ==
                                                                 static_cast<int>(options_.format));
    }
    menuFormatSave_->setChecked(options_.saveFormat);
    menuDnDisAdd_->setChecked(options_.dropAdds);
    menuHistory_[1]->setChecked(options_.historyShown);
}

// Returns nullptr for an id no button was added under; callers that take ids from the key
// functions go through MoveFocus, which checks for it.
QPushButton* Form1::Command(ControlId id) const {
    for (const Button& button : buttons_) {
        if (button.id == id) {
            return button.widget;
        }
    }
    return nullptr;
}

QFrame* Form1::Picture1(int index) const {
    return index == 0 || index == 1 ? picture1_[static_cast<std::size_t>(index)] : nullptr;
}

QAction* Form1::Menu_Format_Type(int index) const {
    return index >= 0 && index < 4 ? menuFormatType_[static_cast<std::size_t>(index)] : nullptr;
}

QAction* Form1::Menu_History(int index) const {
    return index == 0 || index == 1 ? menuHistory_[static_cast<std::size_t>(index)] : nullptr;
}

void Form1::Menu_Edit_Copy_Click() {
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    // Copies the text as the label shows it, after ShownDisplayText, not the core's own string.
    clipboard->setText(label1_->text());
}

void Form1::Menu_Edit_Paste_Click() {
    // White space around the text is dropped, so " 1:30" with a line break after it reaches the
    // core as "1:30". The labels are rewritten only if the core reports that it took the text.
    const QString text = QGuiApplication::clipboard()->text().trimmed();
    if (core_.PasteText(text.toStdString())) {
        Refresh();
    }
}

void Form1::Menu_Format_Type_Click(int index) {
    // Index 3 is the separator and no format. The check also keeps the casts below within the
    // three formats when the call comes from code.
    if (index < 0 || index > 2) {
        return;
    }
    core_.ChooseFormat(static_cast<DisplayFormat>(index));  // the record's format
    ShowOptions();
    Refresh();
    // Sent last, so a receiver that asks for the format already gets the new one.
    Q_EMIT FormatChosen(static_cast<DisplayFormat>(index));
}

// Flips the record, not the action's mark, so a call from code and a click have the same effect.
void Form1::Menu_Format_Save_Click() { SetFormatSaved(!options_.saveFormat); }

void Form1::Menu_DnDisAdd_Click() {
    options_.dropAdds = !options_.dropAdds;
    ShowOptions();
}

void Form1::Menu_History_Click(int /*index*/) {
    SetHistoryShown(!options_.historyShown);
    Q_EMIT HistoryToggled(options_.historyShown);
}

void Form1::SetFormatSaved(bool saved) {
    options_.saveFormat = saved;
    ShowOptions();
}

void Form1::SetHistoryShown(bool shown) {
    options_.historyShown = shown;
    ShowOptions();
}

void Form1::OptionsSet() {
    core_.ChooseFormat(options_.format);
    ShowOptions();
    Refresh();
    Q_EMIT FormatChosen(options_.format);
}

void Form1::SetDropTarget(DropTarget::Accepts accepts, DropTarget::Drop drop,
                          DropTarget::Left left) {
    dropTarget_.Set(std::move(accepts), std::move(drop), std::move(left));
}

void Form1::dragEnterEvent(QDragEnterEvent* event) { dropTarget_.Enter(*event); }

void Form1::dragMoveEvent(QDragMoveEvent* event) { dropTarget_.Move(*event); }

void Form1::dragLeaveEvent(QDragLeaveEvent* event) { dropTarget_.Leave(*event); }

void Form1::dropEvent(QDropEvent* event) { dropTarget_.Take(*event); }

void Form1::closeEvent(QCloseEvent* event) {
    // Directly connected slots run before the event is accepted, while the window and its core
    // still exist.
    Q_EMIT Closing();
    event->accept();
}

void Form1::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    // A key released in another window, or while a drop has the window
    // disabled, never reaches this one.
    if ((event->type() == QEvent::ActivationChange && !isActiveWindow()) ||
        (event->type() == QEvent::EnabledChange && !isEnabled())) {
        ShowKeyButton({ControlName::None, -1});
    }
}

void Form1::Refresh() {
    label1_->setText(ShownDisplayText(core_.DisplayText()));
    label2_->setText(QString::fromStdString(core_.MemoryIndicator()));
}

void Form1::Click(ControlId id) {
    // None stands for no control, so neither the core nor the labels are touched.
    if (id.name == ControlName::None) {
        return;
    }
    RunControl(core_, id);
    Refresh();
}

// An id without a button, such as None, leaves the focus where it is.
void Form1::MoveFocus(ControlId id) {
    if (QPushButton* button = Command(id); button != nullptr) {
        button->setFocus(Qt::OtherFocusReason);
    }
}

void Form1::FocusEquals() { EqualsButton()->setFocus(Qt::OtherFocusReason); }

void Form1::ShowKeyButton(ControlId id) {
    QPushButton* button = Command(id);
    if (button == keyButton_) {
        return;
    }
    if (keyButton_ != nullptr) {
        keyButton_->setDown(false);
    }
    keyButton_ = button;
    if (keyButton_ != nullptr) {
        keyButton_->setDown(true);
    }
}

// A key shows its command's button pressed until it is released; the
// keyboard focus stays where it is (on "=" between key strokes), so that a
// screen reader hears the display change and not two buttons per key.
void Form1::OnKey(const QKeyEvent& event, FocusOnKeyUp focus) {
    if (event.type() == QEvent::KeyPress) {
        const TranslatedKey key = TranslateKey(event);
        std::vector<ControlId> buttons = {KeyDown(core_, key.keyCode, key.modifiers)};
        Refresh();
        for (const int character : key.characters) {
            buttons.push_back(KeyPress(core_, character));
            Refresh();
        }
        for (const ControlId id : buttons) {
            if (id.name != ControlName::None) {
                ShowKeyButton(id);
                // A key the tables act on ends the menu bar's hold on the
                // keyboard, so that the next one is not taken by it.
                if (focus == FocusOnKeyUp::Keep) {
                    FocusEquals();
                }
            }
        }
        return;
    }
    // A held key repeats as further presses; Qt's releases between them are
    // not the key going up.
    if (!event.isAutoRepeat()) {
        const ControlId equals = KeyUp(core_);
        ShowKeyButton({ControlName::None, -1});
        if (focus == FocusOnKeyUp::ToEquals) {
            MoveFocus(equals);
        }
    }
}

bool Form1::eventFilter(QObject* watched, QEvent* event) {
    const bool arrayButton =
        std::find(arrayButtons_.begin(), arrayButtons_.end(), watched) != arrayButtons_.end();
    // Array buttons have a second way to FocusEquals, the callback AddButton gives to
    // WatchMouseUp, so they get a test of their own here.
    if (arrayButton ? IsOtherMouseButtonRelease(event)
                    : event->type() == QEvent::MouseButtonRelease) {
        FocusEquals();  // the watched buttons, labels, panels and background
    } else if (event->type() == QEvent::FocusIn &&
               (watched == picture1_[0] || watched == picture1_[1])) {
        // "=" is not watched by this filter, so moving the focus there from within FocusIn cannot
        // loop.
        FocusEquals();
    }
    return QMainWindow::eventFilter(watched, event);
}

}  // namespace kelvaron::window
