// The tests' main: the platform's file infobase and JSON component built
// in, as zorvhost has them, then every test.
#include <gmock/gmock.h>

#include "backend/BackendModule.h"
#include "json/JsonModule.h"

int main(int argc, char** argv) {
    backend::addBuiltInModule();
    json::addBuiltInModule();
    ::testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}
