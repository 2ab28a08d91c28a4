/*
 * Passes the command line and the linked services to program_entry, whose result becomes the exit
 * code.
 */
#include "profiles/zorvik/startup/program_entry.h"
#include "profiles/zorvik/startup/startup_services.h"

int main(int argc, char** argv) {
    return zorvik::startup::program_entry(argc, argv, zorvik::startup::linked_services());
}
