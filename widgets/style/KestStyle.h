#pragma once

#include <QProxyStyle>

// Application style: the platform style with its own drop indicator for
// tree views.
class KestStyle : public QProxyStyle
{
public:
    KestStyle() = default;
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
        const QWidget* widget = nullptr) const override;
};
