#include "ScreenFit.h"

#include <QEvent>
#include <QGuiApplication>
#include <QLayout>
#include <QMainWindow>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>
#include <QVBoxLayout>
#include <QWidget>
#include <algorithm>

namespace ScreenFit {

namespace {

const char* const FittedSize = "screenFitFittedSize";
const char* const FrameWatchName = "screenFitFrameWatch";

QMargins marginsOf(const QWidget* w) {
    const QRect frame = w->frameGeometry();
    const QRect inner = w->geometry();
    return {inner.left() - frame.left(), inner.top() - frame.top(), frame.right() - inner.right(),
            frame.bottom() - inner.bottom()};
}

/**
 * Watches a fitted form until the window system has put its frame around it, which it does only
 * after the form is shown: then fits and places it once more, with that frame.
 */
class FrameWatch final : public QObject {
public:
    explicit FrameWatch(QWidget* form) : QObject(form), m_form(form) {
        setObjectName(QLatin1String(FrameWatchName));
        form->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        const QEvent::Type t = event->type();
        if (watched == m_form && !m_done &&
            (t == QEvent::Show || t == QEvent::Move || t == QEvent::Resize) &&
            m_form->isVisible() && !marginsOf(m_form).isNull()) {
            m_done = true;
            // Not inside the window system's own geometry change.
            QMetaObject::invokeMethod(
                this,
                [form = m_form] {
                    fit(form);
                    form->move(inside(form->frameGeometry(), available(form)));
                },
                Qt::QueuedConnection);
        }
        return false;
    }

private:
    QWidget* m_form;
    bool m_done = false;
};

QScrollArea* areaOf(QWidget* form) {
    if (auto* main = qobject_cast<QMainWindow*>(form))
        return qobject_cast<QScrollArea*>(main->centralWidget()) &&
                       main->centralWidget()->objectName() == QLatin1String(AreaName)
                   ? static_cast<QScrollArea*>(main->centralWidget())
                   : nullptr;
    return form->findChild<QScrollArea*>(QLatin1String(AreaName), Qt::FindDirectChildrenOnly);
}

QScrollArea* newArea(QWidget* form) {
    auto* area = new QScrollArea(form);
    area->setObjectName(QLatin1String(AreaName));
    area->setFrameShape(QFrame::NoFrame);
    area->setBackgroundRole(QPalette::Window);
    return area;
}

bool exceeds(const QSize& size, const QSize& room) {
    return size.width() > room.width() || size.height() > room.height();
}

/** The form's own controls into `canvas`, each where it was and shown as it was. */
void moveChildren(QWidget* form, QWidget* canvas, const QScrollArea* area) {
    for (QWidget* child : form->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (child == area || child == canvas || child->isWindow())
            continue;
        const QRect place = child->geometry();
        const bool shown = !child->isHidden();
        child->setParent(canvas);
        child->setGeometry(place);
        child->setVisible(shown);
    }
}

/** `content` within `room`, and room for the scroll bar across a side that is cut. */
QSize withBars(const QSize& content, const QSize& room, const QScrollArea* area) {
    QSize size = content.boundedTo(room);
    const int bar = area->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, area);
    if (content.height() > size.height())
        size.setWidth(std::min(room.width(), size.width() + bar));
    if (content.width() > size.width())
        size.setHeight(std::min(room.height(), size.height() + bar));
    return size;
}

/** A fixed form stays fixed, at the new size. */
void takeSize(QWidget* form, const QSize& size, bool fixed) {
    if (fixed)
        form->setFixedSize(size);
    else
        form->resize(size);
}

bool isFixed(const QWidget* form) {
    return form->minimumSize() == form->maximumSize();
}

/** The window's size within `room`, as far as its minimum lets it. */
void shrinkInto(QWidget* form, const QSize& room) {
    if (form->layout())
        form->layout()->activate();
    if (exceeds(form->size(), room))
        form->resize(form->size().boundedTo(room));
}

/** A main window: its central widget scrolls where the window's minimum is too large. */
void fitMainWindow(QMainWindow* main, const QSize& room) {
    if (!areaOf(main) && exceeds(main->minimumSizeHint(), room)) {
        QScrollArea* area = newArea(main);
        area->setWidgetResizable(true);
        area->setWidget(main->takeCentralWidget());
        main->setCentralWidget(area);
    }
    shrinkInto(main, room);
}

/** A form with a layout: the layout scrolls inside the form where its minimum is too large. */
void fitLaidOut(QWidget* form, const QSize& room) {
    QScrollArea* area = areaOf(form);
    if (!area && exceeds(form->minimumSizeHint(), room)) {
        const QSize content = form->size().expandedTo(form->minimumSizeHint());
        area = newArea(form);
        area->setWidgetResizable(true);
        auto* canvas = new QWidget;
        canvas->setLayout(form->layout()); // takes the layout with the controls it manages
        moveChildren(form, canvas, area);
        area->setWidget(canvas);
        auto* outer = new QVBoxLayout(form);
        outer->setContentsMargins(0, 0, 0, 0);
        outer->addWidget(area);
        // The size the old layout fixed is the content's now; the form takes what fits.
        const bool fixed = isFixed(form);
        form->setMinimumSize(0, 0);
        form->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        outer->activate();
        takeSize(form, withBars(content, room, area), fixed);
        return;
    }
    if (area) {
        takeSize(form, withBars(area->widget()->sizeHint(), room, area), isFixed(form));
        return;
    }
    shrinkInto(form, room);
}

/** A form of placed controls and a designed size: they scroll at that size, inside the form. */
void fitPlaced(QWidget* form, const QSize& room) {
    QScrollArea* area = areaOf(form);
    QSize content = form->size();
    if (area) // the form's own code may have changed its size since: its content changes with it
        content = area->widget()->size() + (form->size() - area->property(FittedSize).toSize());
    if (!area) {
        if (!exceeds(content, room))
            return;
        area = newArea(form);
        area->setWidget(new QWidget);
        auto* outer = new QVBoxLayout(form);
        outer->setContentsMargins(0, 0, 0, 0);
        outer->addWidget(area);
    }
    moveChildren(form, area->widget(), area); // also those made since
    area->widget()->setFixedSize(content);
    const QSize fitted = withBars(content, room, area);
    area->setProperty(FittedSize, fitted);
    takeSize(form, fitted, isFixed(form));
}

} // namespace

QMargins frameMargins(const QWidget* form) {
    const QMargins own = marginsOf(form);
    if (!own.isNull() || !form->parentWidget())
        return own;
    return marginsOf(form->parentWidget()->window());
}

QRect available(const QWidget* form) {
    // A dialog not yet shown opens on its owner's screen.
    const QWidget* anchor =
        !form->windowHandle() && form->parentWidget() ? form->parentWidget()->window() : form;
    const QScreen* screen = anchor->screen() ? anchor->screen() : QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

QPoint inside(const QRect& frame, const QRect& area) {
    const int x =
        std::max(area.left(), std::min(frame.left(), area.left() + area.width() - frame.width()));
    const int y =
        std::max(area.top(), std::min(frame.top(), area.top() + area.height() - frame.height()));
    return {x, y};
}

void fit(QWidget* form) {
    if (!form || !form->isWindow())
        return;
    const QRect screen = available(form);
    if (screen.isEmpty())
        return;
    if (!form->findChild<QObject*>(QLatin1String(FrameWatchName), Qt::FindDirectChildrenOnly))
        new FrameWatch(form);
    const QSize room = screen.size().shrunkBy(frameMargins(form)).expandedTo(QSize(1, 1));
    if (auto* main = qobject_cast<QMainWindow*>(form)) {
        fitMainWindow(main, room);
        return;
    }
    const QScrollArea* area = areaOf(form);
    if (area ? area->widgetResizable() : form->layout() != nullptr)
        fitLaidOut(form, room);
    else
        fitPlaced(form, room);
}

} // namespace ScreenFit
