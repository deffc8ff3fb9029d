#pragma once

#include <QColor>
#include <QRectF>

class QPainter;

// The few symbols the windows show beside or instead of a button's title, drawn as vector
// shapes so that they look the same on every desktop, whatever its icon theme.
enum class Symbol { CircleFill, StopFill, FolderFill, Gearshape, RecordCircle, StopCircle, Xmark };

// Draws `symbol` centred in `box` (a square fits it best) in `colour`.
void drawSymbol(QPainter& painter, Symbol symbol, const QRectF& box, const QColor& colour);
