# An installed pairpot scores with its default score from any directory, and a copied one finds
# it through PAIRPOT_DATA. Run by CTest: cmake -DBUILD=... -DSTRUCTURE=... -DSCRATCH=... -P this.
file(REMOVE_RECURSE ${SCRATCH})
file(MAKE_DIRECTORY ${SCRATCH}/elsewhere ${SCRATCH}/copy/bin)
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${SCRATCH}/prefix
                RESULT_VARIABLE status OUTPUT_QUIET)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed")
endif()
foreach(file bin/pairpot bin/main_simple_energy share/pairpot/default.score
        share/pairpot/all-idealgas.pot share/pairpot/contact.term share/doc/pairpot/pairpot-help.txt
        share/doc/pairpot/copyright share/doc/pairpot/changelog.gz)
  if(NOT EXISTS ${SCRATCH}/prefix/${file})
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()
file(READ ${SCRATCH}/prefix/share/doc/pairpot/copyright copyright)
if(NOT copyright MATCHES "==== 3dmol ")
  message(FATAL_ERROR "the copyright file lacks the licences of the viewer compiled in")
endif()
file(READ ${SCRATCH}/prefix/share/doc/pairpot/LICENSE license)
string(FIND "${copyright}" "${license}" at)
if(NOT license MATCHES "^MIT License" OR at EQUAL -1)
  message(FATAL_ERROR "the copyright file does not carry the program's licence (LICENSE)")
endif()
# Every docs/... the installed README names is installed beside it, under the same name.
file(READ ${SCRATCH}/prefix/share/doc/pairpot/README.md readme)
string(REGEX MATCHALL "docs/[A-Za-z0-9_.-]+\\.(md|png)" linked "${readme}")
list(REMOVE_DUPLICATES linked)
foreach(file ${linked} docs/validation.md docs/cluster.md docs/performance.md)
  if(NOT EXISTS ${SCRATCH}/prefix/share/doc/pairpot/${file})
    message(FATAL_ERROR "the installed README names ${file}, which is not installed")
  endif()
endforeach()
# The shipped potentials once: the Python package reaches them through a link (not followed).
cmake_policy(SET CMP0009 NEW)
file(GLOB_RECURSE potential_copies ${SCRATCH}/prefix/*all-idealgas.pot)
list(LENGTH potential_copies copies)
if(NOT copies EQUAL 1)
  message(FATAL_ERROR "the potentials are installed ${copies} times: ${potential_copies}")
endif()
file(GLOB package_potentials ${SCRATCH}/prefix/lib/python3*/*-packages/pairpot/potentials)
foreach(link ${package_potentials})
  if(NOT IS_SYMLINK ${link} OR NOT EXISTS ${link}/default.score)
    message(FATAL_ERROR "${link} does not lead to the installed potentials")
  endif()
endforeach()

function(expect_score label executable)
  execute_process(COMMAND ${executable} score -q ${STRUCTURE} WORKING_DIRECTORY ${SCRATCH}/elsewhere
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0 OR NOT out MATCHES "# score\tdefault\t" OR NOT out MATCHES "\tall\tcb_directed\tcontact\tcontact_long\tquality\tstatus\t"
     OR NOT out MATCHES "\tok\t")
    message(FATAL_ERROR "${label}: status ${status}\n${out}\n${err}")
  endif()
  set(scored "${out}" PARENT_SCOPE)
endfunction()

expect_score("installed" ${SCRATCH}/prefix/bin/pairpot)
if(NOT scored MATCHES "share/pairpot/default.score")
  message(FATAL_ERROR "the installed pairpot did not use its own default score:\n${scored}")
endif()

# A copy without data beside it: nothing to find, a fatal error (2) naming where it looked...
file(COPY ${BUILD}/pairpot DESTINATION ${SCRATCH}/copy/bin)
execute_process(COMMAND ${SCRATCH}/copy/bin/pairpot score ${STRUCTURE}
                WORKING_DIRECTORY ${SCRATCH}/elsewhere RESULT_VARIABLE status ERROR_VARIABLE err)
if(NOT status EQUAL 2 OR NOT err MATCHES "no default score found")
  message(FATAL_ERROR "copy without data: status ${status}: ${err}")
endif()
# ...and PAIRPOT_DATA points it at one.
set(ENV{PAIRPOT_DATA} ${SCRATCH}/prefix/share/pairpot)
expect_score("copied, PAIRPOT_DATA" ${SCRATCH}/copy/bin/pairpot)
file(REMOVE_RECURSE ${SCRATCH})
