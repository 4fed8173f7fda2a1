# The native tests: one executable per folder of tests/ that mirrors a folder of src/, linking that
# folder's library and the ones below it that the tests use; tests/support/ holds the fixtures
# several folders share. Under ThreadSanitizer only the threaded suites are built, as one
# executable labelled `tsan`; with TAVLEN_UNIT_TESTS off, only the programs the host and page
# suites start and the tests of the program's own memory.
enable_testing()
find_package(GTest REQUIRED)
include(GoogleTest)

# Fixtures shared by the test folders (a registered channel, whole-file reading, crash-test
# children), and the test main that installs the application's parts first. The support sources
# include no header of src/: what needs a layer's headers stays in a support header, built only
# by the test folders that use that layer.
file(GLOB TAVLEN_TEST_SUPPORT CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/support/*.cpp)
list(REMOVE_ITEM TAVLEN_TEST_SUPPORT ${PROJECT_SOURCE_DIR}/tests/support/test_main.cpp)
if(TAVLEN_TEST_SUPPORT)
  add_library(tavlen_test_support STATIC ${TAVLEN_TEST_SUPPORT})
  target_compile_options(tavlen_test_support PRIVATE ${TAVLEN_WARNINGS})
  target_link_libraries(tavlen_test_support PUBLIC GTest::gtest)
  target_include_directories(tavlen_test_support PUBLIC ${PROJECT_SOURCE_DIR}/tests)
else()
  add_library(tavlen_test_support INTERFACE)
  target_include_directories(tavlen_test_support INTERFACE ${PROJECT_SOURCE_DIR}/tests)
endif()

add_library(tavlen_test_main STATIC ${PROJECT_SOURCE_DIR}/tests/support/test_main.cpp)
target_compile_options(tavlen_test_main PRIVATE ${TAVLEN_WARNINGS})
target_link_libraries(tavlen_test_main PUBLIC GTest::gtest)
tavlen_uses(tavlen_test_main platform base json records core workspaces vaults app)

# tavlen_test_target(<name> SOURCES <files>... USES <folders>... [MAIN plain|app])
function(tavlen_test_target name)
  cmake_parse_arguments(T "" "MAIN" "SOURCES;USES" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_compile_options(${name} PRIVATE ${TAVLEN_WARNINGS})
  target_link_libraries(${name} PRIVATE tavlen_test_support GTest::gtest GTest::gmock)
  # Under a sanitizer the tests' own code builds without line tables, a sixth less time for the
  # largest units of the tree; a report still names the test's function, and the host's frames keep
  # their lines.
  if(TAVLEN_SANITIZE OR TAVLEN_TSAN)
    target_compile_options(${name} PRIVATE -g0)
  endif()
  if(T_MAIN STREQUAL "app")
    target_link_libraries(${name} PRIVATE tavlen_test_main)
  else()
    target_link_libraries(${name} PRIVATE GTest::gtest_main)
  endif()
  tavlen_uses(${name} ${T_USES})
endfunction()

# Small helper programs the tests start as child processes (crash tests, test doors).
# tavlen_test_program(<name> <folders>...)
function(tavlen_test_program name)
  add_executable(${name} ${PROJECT_SOURCE_DIR}/tests/programs/${name}.cpp)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_compile_options(${name} PRIVATE ${TAVLEN_WARNINGS})
  tavlen_uses(${name} ${ARGN})
endfunction()

# The checkout reaches the tests at run time (support/file_text.h), never as a compiled-in path.
set(TAVLEN_TEST_ENV "TAVLEN_TEST_PROGRAMS=${CMAKE_BINARY_DIR};TAVLEN_SOURCE_DIR=${PROJECT_SOURCE_DIR}")

if(TAVLEN_TSAN)
  # The suites that run many threads at once; ctest -L tsan runs them.
  set(TAVLEN_TSAN_SUITES
    "*Concurren*:*RegistryTest*:*ChannelThreadsTest*:*ChannelServicesTest*:*BatchingThreadTest*"
    ":*RebuildWithRetries*:*Dispatcher*:*AtOnce*:*Racing*:*BackgroundVaultTest*"
    ":*CreateEditRenameAndDeleteOfANote*:*AnOverflowedQueueEndsInARebuild*"
    ":*HoldsTheIndex*:*TwoHostsOnOneChannel*:*LinkSwap*:*ParallelParse*:*LogCheckpointer*:*ChannelFoldersListing*"
    ":*SerialQueue*:*ChannelCallTest*:*ATextTypeTheChannelsListAdds*")
  string(JOIN "" TAVLEN_TSAN_FILTER ${TAVLEN_TSAN_SUITES})
  set(TAVLEN_TSAN_SOURCES
    core/dispatcher_test.cpp core/log_test.cpp core/settings_test.cpp core/serial_queue_test.cpp
    vaults/registry_test.cpp vaults/channel_services_test.cpp vaults/vault_threads_test.cpp
    vaults/session_gate_test.cpp vaults/channel_settings_files_test.cpp
    vaults/background_vaults_test.cpp vaults/channel_call_test.cpp
    index/index_db_test.cpp index/parallel_rebuild_test.cpp index/log_checkpointer_test.cpp
    index/channel_folders_listing_test.cpp
    notes/watcher_batching_thread_test.cpp notes/watcher_test.cpp
    notes/note_file_writer_test.cpp notes/link_swap_test.cpp)
  list(TRANSFORM TAVLEN_TSAN_SOURCES PREPEND ${PROJECT_SOURCE_DIR}/tests/)
  tavlen_test_target(tsan_tests SOURCES ${TAVLEN_TSAN_SOURCES} MAIN app
    USES platform base json records core workspaces vaults index notes app)
  tavlen_test_program(storm_writer platform)
  tavlen_test_program(note_appender platform base json records core workspaces vaults index notes)
  add_dependencies(tsan_tests storm_writer note_appender)
  gtest_discover_tests(tsan_tests DISCOVERY_TIMEOUT 60 TEST_FILTER "${TAVLEN_TSAN_FILTER}"
    PROPERTIES LABELS tsan ENVIRONMENT "${TAVLEN_TEST_ENV}")
  add_custom_target(native_tests DEPENDS tsan_tests)
  return()
endif()

# The programs the host and page suites start: every tree that runs those suites builds them.
tavlen_test_program(notes_serve_door platform base json records core desktop vaults index app shell)
tavlen_test_program(serve_test_door platform base json records core desktop shell)
tavlen_test_program(dialog_serve_door platform base json records core desktop vaults app shell)
tavlen_test_program(test_pages_serve_door platform base json records core desktop vaults app shell)
tavlen_test_program(workspace_folders_serve_door platform base json records core desktop workspaces app shell)
tavlen_test_program(local_workspaces_serve_door platform base json records core desktop workspaces app shell)
tavlen_test_program(bring_in_serve_door platform base json records core desktop bring_in app shell)
tavlen_test_program(window_app platform base json records core desktop vaults shell)
tavlen_test_program(desktop_window_app platform base json records core desktop vaults app shell)
tavlen_window_host(desktop_window_app)
tavlen_window_host(window_app)
tavlen_test_program(storm_writer platform)

if(NOT TAVLEN_UNIT_TESTS)
  # The unit tests run in the address sanitizer's tree; what it cannot measure runs here: the
  # tests that weigh the program's own memory, which the sanitizers' allocators replace.
  set(TAVLEN_MEMORY_SOURCES json/reader_test.cpp core/binary_frame_test.cpp
      platform/process_memory_test.cpp notes/watcher_test.cpp index/rebuild_memory_test.cpp)
  list(TRANSFORM TAVLEN_MEMORY_SOURCES PREPEND ${PROJECT_SOURCE_DIR}/tests/)
  tavlen_test_target(memory_tests SOURCES ${TAVLEN_MEMORY_SOURCES} MAIN app
    USES platform base json records core app workspaces vaults index notes)
  add_dependencies(memory_tests storm_writer)
  gtest_discover_tests(memory_tests DISCOVERY_TIMEOUT 60
    TEST_FILTER "Reader.ParsedTextNeedsASmallMultipleOfItsSize:BinaryFrameTest.MetasUnderTheCapParseInASmallMultipleOfTheirSize:ProcessMemory.BoundsTheArenasAndKeepsLargeBlocksOutOfThem:WatcherChanges.AStormOfTwentyThousandNotesFromAnotherProcessEndsWithTheIndexRight:RebuildMemory.FirstOpenOfManyNotesHoldsABoundedAmount"
    PROPERTIES LABELS memory ENVIRONMENT "${TAVLEN_TEST_ENV}")
  return()
endif()

# The programs only the unit tests start.
tavlen_test_program(atomic_write_loop platform base)
tavlen_test_program(settings_save_loop platform base json records core)
tavlen_test_program(note_appender platform base json records core workspaces vaults index notes)

# tavlen_test_folder(<folder> USES <folders>... [MAIN app] [PROGRAMS <programs>...])
function(tavlen_test_folder folder)
  cmake_parse_arguments(F "" "MAIN" "USES;PROGRAMS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/${folder}/*_test.cpp)
  tavlen_test_target(${folder}_tests SOURCES ${sources} USES ${F_USES} MAIN "${F_MAIN}")
  foreach(program ${F_PROGRAMS})
    add_dependencies(${folder}_tests ${program})
  endforeach()
  gtest_discover_tests(${folder}_tests DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS ${folder} ENVIRONMENT "${TAVLEN_TEST_ENV}")
endfunction()

tavlen_test_folder(platform USES platform base)
tavlen_test_folder(base USES platform base PROGRAMS atomic_write_loop)
tavlen_test_folder(json USES platform base json)
tavlen_test_folder(records USES platform base json records)
tavlen_test_folder(core USES platform base json records core PROGRAMS settings_save_loop)
tavlen_test_folder(desktop USES platform base json records core desktop)
tavlen_test_folder(update USES platform base json records core update)
target_link_libraries(update_tests PRIVATE PkgConfig::SODIUM)
tavlen_test_folder(accounts USES platform base json records core accounts)
tavlen_test_folder(workspaces USES platform base json records core workspaces)
tavlen_test_folder(app USES platform base json records core workspaces vaults app MAIN app)
tavlen_test_folder(vaults USES platform base json records core app workspaces vaults MAIN app)
tavlen_test_folder(index USES platform base json records core app workspaces vaults index docstore MAIN app)
tavlen_test_folder(notes USES platform base json records core app vaults index notes MAIN app
                   PROGRAMS storm_writer note_appender)
tavlen_test_folder(bring_in USES platform base json records core app workspaces vaults notes bring_in
                   MAIN app)
tavlen_test_folder(atlas USES platform base json records core app workspaces vaults index atlas MAIN app)
tavlen_test_folder(docstore USES platform base json records core app vaults index docstore MAIN app)
tavlen_test_folder(pictures USES platform base json records core app vaults index notes pictures MAIN app)
tavlen_test_folder(health USES platform base json records core app vaults index docstore pictures health MAIN app)
tavlen_test_folder(shell USES platform base json records core desktop vaults app shell MAIN app)

# Every test executable with the programs it starts: what a sanitizer tree builds.
add_custom_target(native_tests)
foreach(folder platform base json records core desktop update accounts health workspaces app vaults index notes bring_in docstore atlas pictures shell)
  add_dependencies(native_tests ${folder}_tests)
endforeach()
