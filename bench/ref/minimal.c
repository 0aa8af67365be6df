/* Reference for memory: the smallest C program that stays alive. */
#include <unistd.h>

int main(void) {
    pause();
    return 0;
}
