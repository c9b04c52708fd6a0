# Writes the --help text of pairpot and of each of its subcommands into one file, the help
# installed beside the executables. Run by the build: cmake -DPAIRPOT=... -DOUTPUT=... -P this.
execute_process(COMMAND ${PAIRPOT} --help OUTPUT_VARIABLE top RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${PAIRPOT} --help failed")
endif()
set(text "${top}")
foreach(command score residues profile build info validate merge)
  execute_process(COMMAND ${PAIRPOT} ${command} --help OUTPUT_VARIABLE help)
  string(APPEND text "\n================ pairpot ${command} ================\n${help}")
endforeach()
file(WRITE ${OUTPUT} "${text}")
