#include "platform/widgets/RadioGroup.h"

#include "platform/core/EventGuard.h"

#include <QButtonGroup>
#include <QVBoxLayout>

namespace atalaya {

RadioGroup::RadioGroup(const QString& caption, const QStringList& items, QWidget* parent)
    : QGroupBox(caption, parent), group_(new QButtonGroup(this)) {
    auto* column = new QVBoxLayout(this);
    for (int i = 0; i < items.size(); ++i) {
        auto* button = new QRadioButton(items.at(i), this);
        group_->addButton(button, i);
        column->addWidget(button);
        items_.append(button);
    }
    column->addStretch();
    // clicked comes from the user only: a mouse click, or an arrow key that moves the
    // selection from a selected item (Qt clicks the item it moves to); never from a
    // programmatic setChecked.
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

void RadioGroup::userClicked() {
    if (onClick) dispatch(onClick);
}

}  // namespace atalaya
