#include "lib/app.h"

int main(int argc, char** argv) {
  zelto::run({argv + 1, argv + argc}, zelto::PollSchedule{});
}
