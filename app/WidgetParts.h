#pragma once

#include <QFont>
#include <QString>
#include <utility>

class Card;
class ChromeButton;
class QComboBox;
class QLabel;
class QVBoxLayout;
class QWidget;

// The building blocks the window and the preferences share, so that they look alike.
namespace WidgetParts {

QFont sized(QFont font, int pixels, QFont::Weight weight = QFont::Normal);
// A wrapped line in the secondary text colour.
QLabel* secondaryLabel(const QString& text = QString(), const char* name = nullptr);
ChromeButton* button(const QString& text, const char* name);
// A titled box: the title in semibold above the content, on a panel-coloured rounded plate.
std::pair<Card*, QVBoxLayout*> card(const QString& title, const char* name);
// A choice list that fits the card's width, however long its entries' names are.
QComboBox* narrowList();
// A page's content in a vertical scroll area that shows the window's background.
QWidget* scrolled(QWidget* content);
// The page's cards one above the other.
QVBoxLayout* stacked(QWidget* page);
// One segment of a segmented choice: the chosen one filled with the brand colour.
QString segmentStyle();

}  // namespace WidgetParts
