#include <QVBoxLayout>

#include "app/norvane.h"

void Norvane::setup_drive_manager() {
    new QVBoxLayout(drive_tab);
}
