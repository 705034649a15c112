# Precompiled headers. Nearly every source of the suite includes the same Qt,
# standard library and test headers, and parsing them is most of a file's
# compile time. One donor target per kind of source precompiles them once per
# build; every target of that kind reuses the donor's header:
#   core     QtCore and the standard library (common, engine, platform, the
#            programs' cores)
#   widgets  core and QtWidgets (dialogs and the programs' windows)
#   gtest    core, GoogleTest and GoogleMock (keldra_add_gtest)
#   qttest   widgets and QtTest (keldra_add_qttest)
# A reused header is only valid when the compile flags match, so the donors
# link what their users link, and the Qt Test programs drop the definitions
# that Qt Test's headers look at but that differ between them. GCC says
# "-Winvalid-pch" when a header cannot be used.
option(KELDRA_PCH "Precompile the headers most sources include" ON)
# The suite's libraries and test programs are compiled in batches of sources
# (unity builds): a batch reads the shared headers once for all of its
# sources.
option(KELDRA_UNITY "Compile the libraries' and tests' sources in batches" ON)

set(KELDRA_PCH_CORE
  <QByteArray> <QCoreApplication> <QDateTime> <QDir> <QFile> <QFileInfo> <QList> <QLocale>
  <QObject> <QString> <QStringList> <QTimer> <QVariant>
  <algorithm> <atomic> <cerrno> <chrono> <cstdint> <cstring> <functional> <memory> <mutex>
  <optional> <string> <vector> <fcntl.h> <sys/stat.h> <unistd.h>)
set(KELDRA_PCH_WIDGETS
  <QApplication> <QCheckBox> <QComboBox> <QDialog> <QGridLayout> <QGroupBox> <QHBoxLayout>
  <QHeaderView> <QKeyEvent> <QLabel> <QLineEdit> <QListWidget> <QMenu> <QPainter>
  <QPlainTextEdit> <QPointer> <QPushButton> <QRadioButton> <QScreen> <QStyle> <QToolButton>
  <QTreeView> <QVBoxLayout> <QWidget>)
set(KELDRA_PCH_GTEST <gtest/gtest.h> <gmock/gmock.h> <QTemporaryDir> <QProcess>)
set(KELDRA_PCH_QTTEST <QTest> <QSignalSpy> <QTemporaryDir> <QProcess>)

# Qt Test's headers look at QT_TESTCASE_BUILDDIR and QT_TESTCASE_SOURCEDIR,
# which name each program's own folders (nothing here finds test data by
# them), and at QT_NETWORK_LIB, which only the programs that link QtNetwork
# define (none uses Qt Test's network helpers).
function(keldra_qttest_defines target)
  target_compile_options(${target} PRIVATE -UQT_TESTCASE_BUILDDIR -UQT_TESTCASE_SOURCEDIR -UQT_NETWORK_LIB)
endfunction()

function(keldra_pch_donor kind)
  set(source ${CMAKE_CURRENT_BINARY_DIR}/keldra_pch_${kind}.cpp)
  if(NOT EXISTS ${source})
    file(WRITE ${source} "// Donor of the precompiled headers of its kind.\n")
  endif()
  add_library(keldra_pch_${kind} OBJECT ${source})
  target_link_libraries(keldra_pch_${kind} PRIVATE ${ARGN} keldra_options)
endfunction()

if(KELDRA_PCH)
  find_package(Qt6 6.4 REQUIRED COMPONENTS Widgets)
  keldra_pch_donor(core Qt6::Core)
  target_precompile_headers(keldra_pch_core PRIVATE ${KELDRA_PCH_CORE})
  keldra_pch_donor(widgets Qt6::Widgets)
  target_precompile_headers(keldra_pch_widgets PRIVATE ${KELDRA_PCH_CORE} ${KELDRA_PCH_WIDGETS})
endif()

# keldra_use_pch(<target> <kind>): the target's sources start with the
# donor's precompiled header and are compiled in batches: the suite's own
# code (kinds core and widgets) 16 sources to a batch, the tests 8. In a
# batch every source is an included file to GCC, which then warns of test
# fixtures in anonymous namespaces as it would of such types in a header.
#
# A source whose header declares a Q_OBJECT class includes the header's moc
# output at its end (moc_<name>.cpp), so that it is compiled in the source's
# batch: the target's own moc collection is then left empty, and is compiled
# without the precompiled header, which would be all of its work.
function(keldra_use_pch target kind)
  if(kind MATCHES "^(gtest|qttest)$")
    keldra_test_code_options(${target})
  endif()
  if(KELDRA_PCH)
    target_precompile_headers(${target} REUSE_FROM keldra_pch_${kind})
    set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/${target}_autogen/mocs_compilation.cpp
                                PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
  endif()
  if(KELDRA_UNITY AND kind MATCHES "^(core|widgets)$")
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 16)
  elseif(KELDRA_UNITY)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
    target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
  endif()
endfunction()

# keldra_compile_alone(<folder> <source>...): sources, relative to the
# project, that a batch may not hold, because a file-local name of theirs is
# also one of another source of their library or test program (or a header
# of theirs clashes with another's); <folder> is the one whose CMakeLists.txt
# lists them.
function(keldra_compile_alone folder)
  foreach(source IN LISTS ARGN)
    set_property(SOURCE ${PROJECT_SOURCE_DIR}/${source} DIRECTORY ${PROJECT_SOURCE_DIR}/${folder}
                 PROPERTY SKIP_UNITY_BUILD_INCLUSION ON)
  endforeach()
endfunction()

# keldra_test_code_options(<target>): the test programs' own code is built
# for a quick build: without optimisation, and without libFuzzer's coverage,
# which only the code the fuzz targets call needs. It drives the code it
# tests, which keeps the build's flags, so what a test checks and measures is
# that code as built; under the sanitizers it compiles in a third of the
# time. The tests' helpers that share the suite's precompiled headers keep
# the build's flags, which those headers were made with.
function(keldra_test_code_options target)
  target_compile_options(${target} PRIVATE -O0 $<$<CXX_COMPILER_ID:Clang>:-fno-sanitize=fuzzer-no-link>)
endfunction()

# The test donors, made in the tests' folder so that they are compiled as the
# tests are.
function(keldra_test_pch_donors)
  if(NOT KELDRA_PCH)
    return()
  endif()
  find_package(Qt6 6.4 REQUIRED COMPONENTS Test)
  keldra_pch_donor(gtest Qt6::Core GTest::gtest GTest::gmock)
  keldra_test_code_options(keldra_pch_gtest)
  target_precompile_headers(keldra_pch_gtest PRIVATE ${KELDRA_PCH_CORE} ${KELDRA_PCH_GTEST})
  keldra_pch_donor(qttest Qt6::Widgets Qt6::Test)
  keldra_test_code_options(keldra_pch_qttest)
  keldra_window_test_only(keldra_pch_qttest)
  keldra_qttest_defines(keldra_pch_qttest)
  target_precompile_headers(keldra_pch_qttest PRIVATE ${KELDRA_PCH_CORE} ${KELDRA_PCH_WIDGETS} ${KELDRA_PCH_QTTEST})
endfunction()
