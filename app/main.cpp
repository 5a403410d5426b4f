#include "platform/Application.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    atalaya::Application::initResources();
    return 0;
}
