# The race run's one test program: the tests that step work on several threads, taken from their
# folders' own sources, so that a ThreadSanitizer build compiles the libraries and these alone.
# tools/ci/race-tests.sh names the tests it runs; a source listed here that goes away fails the
# configure step, a test renamed or gone fails that script.
set(VANTREL_RACE_TEST_SOURCES
  core/units/tests/StagedRingTest.cpp
  core/mastering/tests/SolvePassTest.cpp
  core/master/tests/Rule4ProbeTest.cpp
  core/master/tests/MasterMeteringTest.cpp
  core/master/tests/MasterJobTest.cpp
  core/master/tests/FailingAllocator.cpp
  core/session/tests/SourceAnalyserUnitsTest.cpp
  core/session/tests/SessionNeedlesTest.cpp
  core/session/tests/SessionStepTest.cpp
  jobs/tests/UnitCrewTest.cpp
  jobs/tests/MasterPoolTest.cpp
  jobs/tests/MasterJobTest.cpp
  jobs/tests/MeasuredSourceTest.cpp
  jobs/tests/StopProbesTest.cpp
  jobs/tests/MasterPoolRealTest.cpp
  jobs/tests/DamageRoundsAheadTest.cpp
  jobs/tests/KneeRoundsTest.cpp
  measure/tests/TrackMeasurerPoolTest.cpp
  measure/tests/Fixtures.cpp
  mcp/tests/McpServerTest.cpp
  cli/tests/MasterBoardTest.cpp
  cli/tests/MasterWorkersTest.cpp
  cli/tests/CheckCommandTest.cpp
  cli/tests/MasterMusic.cpp
  cli/tests/CliRun.cpp)
list(TRANSFORM VANTREL_RACE_TEST_SOURCES PREPEND ${CMAKE_SOURCE_DIR}/)
# The measuring pool's fixtures write Opus and MP3 files, as the measuring tests' own program does.
pkg_check_modules(RACE_OPUS_ENCODER REQUIRED IMPORTED_TARGET opus)
pkg_check_modules(RACE_MP3_ENCODER REQUIRED IMPORTED_TARGET lame)
vantrel_add_test(race_tests SOURCES ${VANTREL_RACE_TEST_SOURCES}
  LIBRARIES PkgConfig::RACE_OPUS_ENCODER PkgConfig::RACE_MP3_ENCODER)
