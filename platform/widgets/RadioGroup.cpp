#include "platform/widgets/RadioGroup.h"

#include "platform/core/EventGuard.h"

#include <QButtonGroup>
#include <QKeyEvent>
#include <QVBoxLayout>

namespace atalaya {

namespace {
// The step an arrow key takes through the items: 1 forwards, -1 back, 0 for any other key.
int arrowStep(const QKeyEvent& key) {
    if (key.modifiers() & Qt::AltModifier) return 0;
    switch (key.key()) {
    case Qt::Key_Down:
    case Qt::Key_Right:
        return 1;
    case Qt::Key_Up:
    case Qt::Key_Left:
        return -1;
    default:
        return 0;
    }
}
}  // namespace

RadioGroup::RadioGroup(const QString& caption, const QStringList& items, QWidget* parent)
    : QGroupBox(caption, parent), group_(new QButtonGroup(this)) {
    auto* column = new QVBoxLayout(this);
    for (int i = 0; i < items.size(); ++i) {
        auto* button = new QRadioButton(items.at(i), this);
        group_->addButton(button, i);
        column->addWidget(button);
        items_.append(button);
        button->installEventFilter(this);  // the arrow keys
    }
    column->addStretch();
    // clicked comes from the user only: a mouse click, or an arrow key (eventFilter); never
    // from a programmatic setChecked.
    connect(group_, &QButtonGroup::buttonClicked, this, [this](QAbstractButton*) { userClicked(); });
}

int RadioGroup::itemIndex() const { return group_->checkedId(); }

void RadioGroup::setItemIndex(int i) {
    if (i >= 0 && i < items_.size()) {
        items_.at(i)->setChecked(true);
        return;
    }
    // An exclusive group keeps one item checked; clearing it takes a pause in exclusivity.
    if (QAbstractButton* checked = group_->checkedButton()) {
        group_->setExclusive(false);
        checked->setChecked(false);
        group_->setExclusive(true);
    }
}

int RadioGroup::count() const { return static_cast<int>(items_.size()); }

QRadioButton* RadioGroup::item(int i) const {
    return i >= 0 && i < items_.size() ? items_.at(i) : nullptr;
}

bool RadioGroup::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress && items_.size() > 1) {
        const int from = items_.indexOf(qobject_cast<QRadioButton*>(watched));
        const int step = arrowStep(*static_cast<QKeyEvent*>(event));
        if (from >= 0 && step != 0) {
            // Qt's own arrow handling only moves the focus from an item that is not selected,
            // and stops at the ends: the next item is focused and clicked here instead.
            const int count = static_cast<int>(items_.size());
            QRadioButton* next = items_.at((from + step + count) % count);
            next->setFocus(Qt::OtherFocusReason);
            next->click();
            return true;
        }
    }
    return QGroupBox::eventFilter(watched, event);
}

void RadioGroup::userClicked() {
    if (onClick) dispatch(onClick);
}

}  // namespace atalaya
