# cmake -DMODULES=node_modules -DOUTPUT=LICENSES.txt -P collect_licenses.cmake
# The viewer's licence and those of the packages its minified build bundles, in one text that
# every report page carries.
set(text "")
foreach(package 3dmol pako netcdfjs iobuffer upng-js)
  file(READ ${MODULES}/${package}/package.json manifest)
  string(JSON version GET "${manifest}" version)
  string(JSON license GET "${manifest}" license)
  file(GLOB notice ${MODULES}/${package}/LICENSE*)
  list(GET notice 0 notice)
  file(READ ${notice} notice_text)
  string(APPEND text "==== ${package} ${version}: ${license} ====\n${notice_text}\n")
endforeach()
file(WRITE ${OUTPUT} "${text}")
