#include <cstdio>

// Placeholder entry until the command line and start-up land.
int main(int, char**) {
  std::puts("Project Vosk");
  return 0;
}
