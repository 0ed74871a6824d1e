// Carombox: the program hands its arguments to the platform's application
// loop, which loads the main interface file and runs until the end.
#include "platform/ui/UIApplication.h"

int main(int argc, char* argv[]) {
    return UIApplicationMain(argc, argv, nullptr, nullptr);
}
