# The report page's assets, compiled into pairpot_core so that an installed binary needs no data
# files: the page template (HTML, CSS, JavaScript) from this folder and the molecular viewer,
# fetched with npm from the pinned version and integrity hash in package-lock.json.
#
# PAIRPOT_VIEWER_JS may name an already fetched 3Dmol-min.js (with its LICENSE one folder up) for
# machines without network access; by default npm fetches it into the build tree, and the
# licences of the packages its build bundles go with it.

set(report_dir ${CMAKE_SOURCE_DIR}/batch/report)
set(PAIRPOT_VIEWER_JS "" CACHE FILEPATH "A fetched 3Dmol-min.js; empty: fetch it with npm")
if(PAIRPOT_VIEWER_JS)
  set(viewer_js ${PAIRPOT_VIEWER_JS})
  get_filename_component(viewer_package ${PAIRPOT_VIEWER_JS} DIRECTORY)
  get_filename_component(viewer_package ${viewer_package} DIRECTORY)
  set(viewer_license ${viewer_package}/LICENSE)
  set(viewer_inputs ${viewer_js} ${viewer_license})
  add_custom_target(pairpot_viewer)
else()
  find_program(NPM_PROGRAM npm)
  if(NOT NPM_PROGRAM)
    message(FATAL_ERROR "pairpot report inlines a molecular viewer fetched with npm: "
                        "install npm (bash scripts/install-deps.sh) or set PAIRPOT_VIEWER_JS")
  endif()
  set(viewer_root ${CMAKE_BINARY_DIR}/report-viewer)
  set(viewer_js ${viewer_root}/node_modules/3dmol/build/3Dmol-min.js)
  set(viewer_license ${viewer_root}/LICENSES.txt)
  # npm ci installs exactly what the lock file names and checks each package's integrity hash;
  # a copy already in npm's cache (another build directory's) is used without asking the registry.
  add_custom_command(
    OUTPUT ${viewer_js} ${viewer_license}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${viewer_root}
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${report_dir}/package.json
            ${report_dir}/package-lock.json ${viewer_root}
    COMMAND ${NPM_PROGRAM} ci --prefer-offline --ignore-scripts --no-audit --no-fund --loglevel=error
            --prefix ${viewer_root}
    COMMAND ${CMAKE_COMMAND} -E touch ${viewer_js}
    COMMAND ${CMAKE_COMMAND} -DMODULES=${viewer_root}/node_modules -DOUTPUT=${viewer_license}
            -P ${report_dir}/collect_licenses.cmake
    DEPENDS ${report_dir}/package.json ${report_dir}/package-lock.json
            ${report_dir}/collect_licenses.cmake
    COMMENT "Fetching the report's molecular viewer with npm ci"
    VERBATIM)
  # One target owns the fetch. Were the viewer's files listed as dependencies of rules in two
  # targets, the Makefile generator would copy the npm rule into both, and a parallel build would
  # run two npm ci in one folder at once. So users depend on this target (its order) and on what
  # the fetch is made from (when to run again), never on the fetched files themselves.
  add_custom_target(pairpot_viewer DEPENDS ${viewer_js} ${viewer_license})
  set(viewer_inputs ${report_dir}/package.json ${report_dir}/package-lock.json
                    ${report_dir}/collect_licenses.cmake)
endif()
# What a rule reading the viewer or its licence depends on, with add_dependencies(T pairpot_viewer)
# on its target.
set(viewer_dependencies pairpot_viewer ${viewer_inputs})

# Each asset becomes a symbol pair (begin, end) in read-only data through the assembler's
# .incbin, which copies the bytes as they are, whatever they hold, and takes no time. The
# generated source carries each asset's hash, so that it changes (and ccache compiles it again)
# whenever an asset does.
set(report_assets
  page_html=${report_dir}/page.html
  page_css=${report_dir}/page.css
  page_js=${report_dir}/page.js
  viewer_js=${viewer_js}
  viewer_license=${viewer_license})
set(assets_files ${report_dir}/page.html ${report_dir}/page.css ${report_dir}/page.js)
set(assets_source ${CMAKE_BINARY_DIR}/generated/report_assets.cpp)
string(REPLACE ";" "|" assets_argument "${report_assets}")
add_custom_command(
  OUTPUT ${assets_source}
  COMMAND ${CMAKE_COMMAND} "-DASSETS=${assets_argument}" -DOUTPUT=${assets_source}
          -P ${report_dir}/embed_assets.cmake
  DEPENDS ${assets_files} ${viewer_dependencies} ${report_dir}/embed_assets.cmake
  COMMENT "Embedding the report page's assets"
  VERBATIM)
target_sources(pairpot_core PRIVATE ${assets_source})
add_dependencies(pairpot_core pairpot_viewer)
