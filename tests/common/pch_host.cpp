// The host of a precompiled header of the test suites
// (cmake/OrvaneTesting.cmake): built only for its header, never run.
