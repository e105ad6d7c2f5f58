// Shows the control gallery (not shipped).
#include "tests/controls/Gallery.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    CControlsGallery gallery;
    gallery.show();
    return app.exec();
}
