/*
 * Overrides two answers of the wrapped style, the combo box popup hint and the two arrow icons,
 * and passes other hints and icons on to QProxyStyle unchanged.
 */
#include "platform/qt/WindowStyle.h"

#include <QApplication>

#include "platform/qt/Glyphs.h"

namespace platform::qt {

int WindowStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                           QStyleHintReturn* returnData) const {
    if (hint == SH_ComboBox_Popup) return 0;
    return QProxyStyle::styleHint(hint, option, widget, returnData);
}

QIcon WindowStyle::standardIcon(StandardPixmap icon, const QStyleOption* option,
                                const QWidget* widget) const {
    switch (icon) {
        case SP_ArrowLeft:
            return GlyphIcon(Glyph::Previous);
        case SP_ArrowRight:
            return GlyphIcon(Glyph::Next);
        default:
            return QProxyStyle::standardIcon(icon, option, widget);
    }
}

void InstallWindowStyle() {
    // QApplication takes ownership of the style object, so nothing here deletes it.
    QApplication::setStyle(new WindowStyle);
}

}  // namespace platform::qt
