// Quillmarsh: start-up of the program.
#include "main/startup.hpp"

int main() {
    qm::startup::prepare_process({"WebKitGTK", "none"});
    qm::startup::store_app_version();
    return 0;
}
