#pragma once

#include <QGroupBox>
#include <QList>
#include <QRadioButton>
#include <QString>
#include <QStringList>

#include <functional>

class QButtonGroup;

namespace atalaya {

// Titled group of radio items in one column. onClick fires only on the user's input (a
// click on an item, or an arrow key that moves the selection); code writes fire nothing.
// An arrow key on an item selects the next item (Down, Right) or the previous one (Up,
// Left), going round from the last to the first, and fires onClick, whether or not the
// item it leaves was selected.
class RadioGroup : public QGroupBox {
    Q_OBJECT
public:
    RadioGroup(const QString& caption, const QStringList& items, QWidget* parent = nullptr);

    int itemIndex() const;         // -1 when nothing is selected
    void setItemIndex(int i);      // fires nothing; an index outside the items clears the selection
    int count() const;

    std::function<void()> onClick;  // run through atalaya::dispatch

    QRadioButton* item(int i) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void userClicked();

    QList<QRadioButton*> items_;
    QButtonGroup* group_;
};

}  // namespace atalaya
