/*
 * Runs the application from its project record and returns start()'s result.
 */
#include "app/project.h"

int main(int argc, char **argv)
{
    runtime::Application application(argc, argv, app::projectRecord());
    return application.start();
}
