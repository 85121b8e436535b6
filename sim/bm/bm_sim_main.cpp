// bm_sim: a simulated board monitor for trying bm_reflash by hand. Prints
// the port to give to -P and runs until standard input ends.

#include "bm_sim.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <limits>
#include <unistd.h>

int main(int argc, char** argv)
{
    bm_sim_knobs_t knobs;
    int option;
    while ((option = getopt(argc, argv, "brs:")) != -1) {
        switch (option) {
        case 'b':
            knobs.mode = BM_MODE_BOOTLOADER;
            break;
        case 'r':
            knobs.new_image_after_restart = true;
            break;
        case 's':
            knobs.block_size = static_cast<unsigned>(std::strtoul(optarg, nullptr, 0));
            break;
        default:
            std::fprintf(stderr, "Usage: %s [-b] [-r] [-s block_size]\n"
                                 "  -b  start in the bootloader\n"
                                 "  -r  show a written image only after a restart\n"
                                 "  -s  bytes asked for per DATA message (default 256)\n",
                         argv[0]);
            return 1;
        }
    }
    bm_sim board(knobs);
    std::cout << board.port() << std::endl;
    std::cin.ignore(std::numeric_limits<std::streamsize>::max());
    board.stop();
    std::cout << board.requests().size() << " requests\n";
    return 0;
}
