#include "app/CArdoInstallerApp.h"

// The wizard's run comes with the frame; until then a run with a user interface cannot go on.
int CArdoInstallerApp::RunWithUserInterface()
{
    return -10001;
}
