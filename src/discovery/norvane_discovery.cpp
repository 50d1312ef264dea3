#include <QVBoxLayout>

#include "app/norvane.h"

void Norvane::setup_discovery_tab() {
    new QVBoxLayout(discovery_tab);
}
