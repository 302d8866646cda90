#include "lib/app.h"

int main() {
  zelto::run();
}
