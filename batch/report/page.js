// Draws a pairpot report from the data block the command wrote into the page: the facts, the
// native-likeness scatter, one section per model (energies, profile, worst residues and
// stretches) and the 3D view, linked both ways. Everything it needs is in the page.
(function () {
  'use strict';
  const data = JSON.parse(document.getElementById('pairpot-data').textContent);
  const svgNs = 'http://www.w3.org/2000/svg';
  const drawn = [];

  function make(tag, attributes, parent, text) {
    const node = tag.startsWith('svg:') ? document.createElementNS(svgNs, tag.slice(4))
                                        : document.createElement(tag);
    for (const [key, value] of Object.entries(attributes || {})) node.setAttribute(key, value);
    if (text !== undefined) node.textContent = text;
    if (parent) parent.appendChild(node);
    return node;
  }
  const svg = (tag, attributes, parent, text) => make('svg:' + tag, attributes, parent, text);

  function number(value, digits) {
    if (value === null || value === undefined || !Number.isFinite(value)) return '–';
    return value.toFixed(digits).replace('-', '−');
  }

  // Large round numbers as thousands, so that tick labels stay short.
  function compact(value) {
    return Math.abs(value) >= 10000 ? number(value / 1000, 0) + 'k' : number(value, 0);
  }

  // A step of 1, 2 or 5 times a power of ten giving about `count` ticks over `span`.
  function niceStep(span, count) {
    const raw = span / Math.max(1, count);
    const power = Math.pow(10, Math.floor(Math.log10(raw)));
    for (const factor of [1, 2, 5, 10]) if (raw <= factor * power) return factor * power;
    return 10 * power;
  }

  // Favourable energies blue, zero white, unfavourable red, each side saturated at its own limit
  // (data.colourLimits), so that a few unfavourable residues stay red among many favourable ones.
  function colourOf(energy) {
    const limit = energy < 0 ? data.colourLimits.favourable : data.colourLimits.unfavourable;
    const t = Math.max(-1, Math.min(1, energy / limit));
    const end = t < 0 ? [33, 102, 172] : [178, 24, 43];
    const a = Math.abs(t);
    const channel = (i) => Math.round(247 + (end[i] - 247) * a);
    return 'rgb(' + channel(0) + ',' + channel(1) + ',' + channel(2) + ')';
  }

  // Predicted lDDT in its four usual bands (very high, confident, low, very low); grey for none.
  const qualityBands = [[data.quality.bands[0], '#0053d6', '≥ 0.9'],
                        [data.quality.bands[1], '#65cbf3', '0.7–0.9'],
                        [data.quality.bands[2], '#ffdb13', '0.5–0.7'],
                        [-Infinity, '#ff7d45', '< 0.5']];
  function qualityColour(quality) {
    if (quality === null || quality === undefined) return '#c8c8c8';
    return qualityBands.find((band) => quality >= band[0])[1];
  }
  // The 3D view's colouring: predicted lDDT when the score has a calibration, else energy; with
  // a native, the true lDDT in the same bands.
  let colourMode = data.quality.available ? 'quality' : 'energy';
  function residueColour(model, i) {
    if (colourMode === 'lddt')
      return qualityColour(model.residues.lddt ? model.residues.lddt[i] : null);
    return colourMode === 'quality' ? qualityColour(model.residues.quality[i])
                                    : colourOf(model.residues.energy[i] || 0);
  }

  function residueLabel(model, i) {
    const r = model.residues;
    return r.name[i] + ' ' + r.chain[i] + r.number[i] + r.insertion[i].trim();
  }

  // ---- tooltip ----
  const tooltip = document.getElementById('tooltip');
  function showTooltip(text, x, y) {
    tooltip.textContent = text;
    tooltip.hidden = false;
    tooltip.style.left = (x + 14) + 'px';
    tooltip.style.top = (y + 14) + 'px';
  }
  function hideTooltip() { tooltip.hidden = true; }

  // ---- facts ----
  document.getElementById('title').textContent = data.name;
  document.getElementById('footer').textContent =
      'Made by pairpot ' + data.version + '. 3D view: 3Dmol.js ' +
      data.viewerVersion + ' (BSD-3-Clause, licence in the page source).';
  const facts = document.getElementById('facts');
  function fact(name, value, title) {
    const row = make('tr', {}, facts);
    make('th', {}, row, name);
    const cell = make('td', {}, row, value);
    if (title) cell.title = title;
  }
  fact('File', data.file);
  fact('Models', data.models.map((m) => m.model).join(', ') +
       (data.modelsInFile > data.models.length ? ' (of ' + data.modelsInFile + ' in the file)' : ''));
  fact('Chains', data.models[0].chains.split('').join(', '));
  fact('Residues', data.models.map((m) => m.residues.name.length).join(', '));
  fact('Score', data.score.name + ' — ' + data.score.terms.map(
      (t) => t.name + ' × ' + t.weight).join(' + '));
  fact('Score signature', data.score.signature);
  if (data.quality.available)
    fact('Predicted lDDT', data.models.map((m) => number(m.quality, 3)).join(', '),
         'the mean of the residues\u2019 predicted lDDT (0–1): for reading, not for ranking');
  if (data.native)
    fact('lDDT against ' + data.native, data.models.map((m) => number(m.lddt, 3)).join(', '),
         'over all pairs of the native\u2019s heavy atoms closer than 15 Å');
  fact('pairpot', data.version);

  // ---- native-likeness ----
  const reference = data.reference;
  const nativeText = document.getElementById('native-text');
  if (!reference.available) {
    nativeText.className = 'note';
    nativeText.textContent = reference.note;
  } else {
    nativeText.textContent = '';
    for (const m of data.models) {
      const line = make('span', {}, nativeText);
      const prefix = data.models.length > 1 ? 'Model ' + m.model + ': ' : '';
      if (m.native.available) {
        make('span', {class: 'z'}, line, prefix + 'z = ' + number(m.native.z, 2));
        line.append(' — energy ' + number(m.total, 1) + ' against ' + number(m.native.expected, 1) +
                    ' ± ' + number(m.native.spread, 1) + ' for native chains of this length (the ' +
                    m.native.neighbours + ' training chains nearest in length, ' + m.native.shortest +
                    '–' + m.native.longest + ' residues, compared per residue). ');
        if (m.native.outsideRange) make('span', {class: 'warning'}, line, 'Beware: ' + m.native.warning + '. ');
      } else {
        line.append(prefix + m.native.note + '. ');
      }
      make('br', {}, nativeText);
    }
    make('span', {class: 'note'}, nativeText,
         'Negative z: lower than natives of its size; around 0: native-like; well above 0: ' +
         'worse than nearly all natives. Reference: ' + reference.natives.length + ' chains of the ' +
         'training set, scored with this score.');
    drawScatter(document.getElementById('scatter'));
  }

  function drawScatter(parent) {
    const width = 700, height = 300, left = 74, right = 14, top = 16, bottom = 46;
    const chart = svg('svg', {viewBox: '0 0 ' + width + ' ' + height, class: 'scatter',
                              role: 'img', 'aria-label': 'Native energies by length'}, parent);
    const points = reference.natives;
    const xs = points.map((p) => p[1]).concat(data.models.map((m) => m.residues.name.length));
    const ys = points.map((p) => p[2]).concat(data.models.map((m) => m.total));
    for (const b of reference.band) ys.push(b[1] + b[2], b[1] - b[2]);
    const xMax = Math.max(...xs) * 1.04, xMin = 0;
    let yMin = Math.min(0, ...ys), yMax = Math.max(0, ...ys);
    const yStep = niceStep(yMax - yMin || 1, 6);
    yMin = Math.floor(yMin / yStep) * yStep;
    yMax = Math.ceil(yMax / yStep) * yStep;
    const x = (v) => left + (v - xMin) / (xMax - xMin) * (width - left - right);
    const y = (v) => height - bottom - (v - yMin) / (yMax - yMin) * (height - top - bottom);
    svg('rect', {x: left, y: top, width: width - left - right, height: height - top - bottom,
                 fill: 'none', stroke: '#888'}, chart);
    for (let v = yMin; v <= yMax + yStep / 2; v += yStep) {
      svg('line', {x1: left - 4, x2: left, y1: y(v), y2: y(v), stroke: '#888'}, chart);
      svg('text', {x: left - 7, y: y(v) + 4, 'text-anchor': 'end', 'font-size': 11}, chart,
          compact(v));
    }
    const xStep = niceStep(xMax - xMin, 8);
    for (let v = 0; v <= xMax; v += xStep) {
      svg('line', {x1: x(v), x2: x(v), y1: height - bottom, y2: height - bottom + 4, stroke: '#888'},
          chart);
      svg('text', {x: x(v), y: height - bottom + 17, 'text-anchor': 'middle', 'font-size': 11},
          chart, number(v, 0));
    }
    svg('text', {x: (left + width - right) / 2, y: height - 8, 'text-anchor': 'middle',
                 'font-size': 12}, chart, 'Residues');
    svg('text', {transform: 'translate(14 ' + (top + height - bottom) / 2 + ') rotate(-90)',
                 'text-anchor': 'middle', 'font-size': 12}, chart, 'Energy (score units)');
    // The natives' mean and one standard deviation either side, by length.
    const band = reference.band;
    const upper = band.map((b) => x(b[0]) + ',' + y(b[1] + b[2]));
    const lower = band.slice().reverse().map((b) => x(b[0]) + ',' + y(b[1] - b[2]));
    svg('polygon', {points: upper.concat(lower).join(' '), fill: '#1f5fbf', 'fill-opacity': 0.12},
        chart);
    svg('polyline', {points: band.map((b) => x(b[0]) + ',' + y(b[1])).join(' '), fill: 'none',
                     stroke: '#1f5fbf', 'stroke-width': 1.5}, chart);
    for (const p of points) {
      const dot = svg('circle', {cx: x(p[1]), cy: y(p[2]), r: 2.6, fill: '#6b7280',
                                 'fill-opacity': 0.55, class: 'native'}, chart);
      svg('title', {}, dot, p[0] + ': ' + p[1] + ' residues, energy ' + number(p[2], 1));
    }
    for (const m of data.models) {
      const cx = x(m.residues.name.length), cy = y(m.total);
      const mark = svg('path', {d: 'M' + (cx - 7) + ' ' + cy + 'L' + cx + ' ' + (cy - 7) + 'L' +
                                   (cx + 7) + ' ' + cy + 'L' + cx + ' ' + (cy + 7) + 'Z',
                                fill: '#e8443a', stroke: '#7a1d17', class: 'this-structure'}, chart);
      svg('title', {}, mark, data.name + (data.models.length > 1 ? ' model ' + m.model : '') +
          ': ' + m.residues.name.length + ' residues, energy ' + number(m.total, 1));
    }
    // The key sits at the bottom left, where short chains with low energies never fall.
    const keyY = height - bottom - 10;
    svg('circle', {cx: left + 16, cy: keyY - 4, r: 3, fill: '#6b7280'}, chart);
    svg('text', {x: left + 24, y: keyY, 'font-size': 11}, chart, 'training natives');
    svg('path', {d: 'M' + (left + 130) + ' ' + (keyY - 4) + 'l6 -6l6 6l-6 6z', fill: '#e8443a'}, chart);
    svg('text', {x: left + 146, y: keyY, 'font-size': 11}, chart,
        data.models.length > 1 ? 'these models' : 'this structure');
    svg('rect', {x: left + 240, y: keyY - 9, width: 14, height: 10, fill: '#1f5fbf',
                 'fill-opacity': 0.25}, chart);
    svg('text', {x: left + 260, y: keyY, 'font-size': 11}, chart, 'natives\u2019 mean ± 1 sd');
    drawn.push('scatter');
  }

  // ---- models: energies, profile, worst tables ----
  const listeners = [];  // profile markers to move when the 3D view points at a residue
  const modelsNode = document.getElementById('models');
  data.models.forEach((model, m) => {
    const section = make('section', {class: 'model', id: 'model-' + model.model}, modelsNode);
    make('h2', {}, section, (data.models.length > 1 ? 'Model ' + model.model + ': ' : 'Energies: ') +
         number(model.total, 2) + ' over ' + model.residues.name.length + ' residues');
    const energies = make('table', {class: 'energies'}, section);
    const head = make('tr', {}, make('thead', {}, energies));
    for (const h of ['term', 'weight', 'energy', 'weighted']) make('th', {}, head, h);
    const body = make('tbody', {}, energies);
    data.score.terms.forEach((term, t) => {
      const row = make('tr', {}, body);
      make('td', {}, row, term.name);
      make('td', {}, row, String(term.weight));
      make('td', {}, row, number(model.terms[t], 2));
      make('td', {}, row, number(model.terms[t] * term.weight, 2));
    });
    const totalRow = make('tr', {}, body);
    make('td', {}, totalRow, 'total');
    make('td', {}, totalRow, '');
    make('td', {}, totalRow, '');
    make('td', {}, totalRow, number(model.total, 2));

    if (model.interfaces) interfacesTable(section, model);

    make('h3', {}, section, 'Energy along the chain');
    const figure = make('div', {class: 'figure'}, section);
    listeners.push(drawProfile(figure, model, m));

    const tables = make('div', {class: 'tables'}, section);
    worstTable(tables, model, m,
               model.stretchKind === 'quality' ? 'Likely wrong stretches (predicted lDDT < 0.5)'
                                               : 'Worst stretches (window mean)',
               model.worstStretches, true);
    if (model.stretchKind === 'quality' && model.qualityNote)
      make('p', {class: 'note quality-none'}, tables.firstChild, model.qualityNote);
    if (model.stretchKind === 'quality' && !model.worstStretches.length &&
        model.quality !== null)
      make('p', {class: 'note likely-wrong-none'}, tables.firstChild,
           'None: no run of residues predicted below 0.5.');
    worstTable(tables, model, m, 'Worst residues', model.worstResidues.map((i) => [i, i, null]),
               false);
  });

  // Each pair of chains in contact: its part of the score across it and, against a native, how
  // close the model's interface is to the native's.
  function interfacesTable(parent, model) {
    make('h3', {}, parent, 'Interfaces');
    const measured = model.interfaces.some((i) => i.dockq !== undefined);
    const table = make('table', {class: 'energies interfaces'}, parent);
    const head = make('tr', {}, make('thead', {}, table));
    const headers = ['chains', 'with', 'energy', 'contact area (Å²)', 'residues'].concat(
        measured ? ['DockQ', 'fnat', 'iRMSD (Å)', 'LRMSD (Å)', 'CAPRI'] : []);
    for (const h of headers) make('th', {}, head, h);
    const body = make('tbody', {}, table);
    for (const i of model.interfaces) {
      const row = make('tr', {}, body);
      make('td', {}, row, i.left);
      make('td', {}, row, i.right);
      make('td', {}, row, number(i.energy, 2));
      make('td', {}, row, number(i.contactArea, 0));
      make('td', {}, row, String(i.residues));
      if (measured) {
        make('td', {}, row, number(i.dockq, 3));
        make('td', {}, row, number(i.fnat, 3));
        make('td', {}, row, number(i.irmsd, 2));
        make('td', {}, row, number(i.lrmsd, 2));
        make('td', {}, row, i.capri || '–');
      }
    }
    if (model.interfaceNote)
      make('p', {class: 'note'}, parent, 'Not measured against the native: ' + model.interfaceNote);
  }

  function worstTable(parent, model, m, caption, rows, stretches) {
    const box = make('div', {}, parent);
    make('h3', {}, box, caption);
    if (!rows.length) return;
    const table = make('table', {class: 'worst'}, box);
    const head = make('tr', {}, make('thead', {}, table));
    const termNames = data.score.terms.map((t) => t.name);
    const headers = stretches ? ['from', 'to', model.stretchKind === 'quality' ? 'mean lDDT' : 'mean']
                              : ['residue', 'energy'].concat(termNames.length > 1 ? termNames : []);
    headers.forEach((h, i) => make('th', {class: i < (stretches ? 2 : 1) ? 'text' : ''}, head, h));
    const body = make('tbody', {}, table);
    for (const [first, last, mean] of rows) {
      const row = make('tr', {}, body);
      if (stretches) {
        make('td', {class: 'text'}, row, residueLabel(model, first));
        make('td', {class: 'text'}, row, residueLabel(model, last));
        make('td', {}, row, number(mean, 2));
      } else {
        make('td', {class: 'text'}, row, residueLabel(model, first));
        make('td', {}, row, number(model.residues.energy[first], 2));
        if (termNames.length > 1)
          termNames.forEach((_, t) => make('td', {}, row, number(model.residues.terms[t][first], 2)));
      }
      row.addEventListener('click', () => {
        for (const other of document.querySelectorAll('.worst tr.active')) other.classList.remove('active');
        row.classList.add('active');
        showModel(m);
        highlight(m, first, last, true);
      });
    }
  }

  function drawProfile(parent, model, m) {
    const r = model.residues;
    const n = r.name.length;
    const width = 700, height = 318, left = 62, right = 48, top = 30, bottom = 76;
    const plotRight = width - right, plotBottom = height - bottom;
    const chart = svg('svg', {viewBox: '0 0 ' + width + ' ' + height, class: 'profile', role: 'img',
                              'aria-label': 'Energy per residue along the chain'}, parent);
    const x = (i) => n > 1 ? left + (i / (n - 1)) * (plotRight - left) : (left + plotRight) / 2;
    const perResidue = n > 1 ? (plotRight - left) / (n - 1) : 8;
    const [yLow, yHigh] = data.yRange;
    const y = (v) => plotBottom - (Math.max(yLow, Math.min(yHigh, v)) - yLow) / (yHigh - yLow) *
                                      (plotBottom - top);
    // Worst stretches, at least a few pixels wide so that they show on long chains.
    for (const [first, last] of model.worstStretches) {
      const centre = (x(first) + x(last)) / 2;
      const span = Math.max(6, x(last) - x(first) + perResidue);
      svg('rect', {x: Math.max(left, centre - span / 2), y: top,
                   width: Math.min(plotRight, centre + span / 2) - Math.max(left, centre - span / 2),
                   height: plotBottom - top, fill: '#e8443a', 'fill-opacity': 0.16,
                   class: 'worst-stretch'}, chart);
    }
    svg('rect', {x: left, y: top, width: plotRight - left, height: plotBottom - top, fill: 'none',
                 stroke: '#888'}, chart);
    const yStep = niceStep(yHigh - yLow, 6);
    for (let v = Math.ceil(yLow / yStep) * yStep; v <= yHigh + 1e-9; v += yStep) {
      svg('line', {x1: left - 4, x2: left, y1: y(v), y2: y(v), stroke: '#888'}, chart);
      svg('text', {x: left - 7, y: y(v) + 4, 'text-anchor': 'end', 'font-size': 11}, chart,
          number(v, Math.abs(yStep) < 1 ? 1 : 0));
    }
    svg('text', {transform: 'translate(16 ' + (top + plotBottom) / 2 + ') rotate(-90)',
                 'text-anchor': 'middle', 'font-size': 12}, chart, 'Energy per residue (score units)');
    // Chains: a label over each, a solid line between them; dashed lines at gaps in a chain.
    const chainStarts = [];
    for (let i = 0; i < n; ++i) if (i === 0 || r.chain[i] !== r.chain[i - 1]) chainStarts.push(i);
    // A short chain's name shrinks to its identifier, and is left out where even that would
    // run into the name before it.
    let labelsEnd = -Infinity;
    const labelWidth = (text) => 0.62 * 12 * text.length;
    chainStarts.forEach((start, c) => {
      const end = c + 1 < chainStarts.length ? chainStarts[c + 1] - 1 : n - 1;
      if (start > 0)
        svg('line', {x1: x(start - 0.5), x2: x(start - 0.5), y1: top - 14, y2: plotBottom,
                     stroke: '#444', class: 'chain-boundary'}, chart);
      const centre = (x(start) + x(end)) / 2;
      let label = 'chain ' + r.chain[start];
      if (labelWidth(label) > x(end + 0.5) - x(start - 0.5)) label = r.chain[start];
      if (centre - labelWidth(label) / 2 < labelsEnd + 4) return;
      labelsEnd = centre + labelWidth(label) / 2;
      svg('text', {x: centre, y: top - 8, 'text-anchor': 'middle', 'font-size': 12,
                   'font-weight': 600, class: 'chain-label'}, chart, label);
    });
    for (let i = 1; i < n; ++i)
      if (r.breakBefore[i] && r.chain[i] === r.chain[i - 1])
        svg('line', {x1: x(i - 0.5), x2: x(i - 0.5), y1: top, y2: plotBottom, stroke: '#777',
                     'stroke-dasharray': '2 3', class: 'gap'}, chart);
    svg('line', {x1: left, x2: plotRight, y1: y(0), y2: y(0), stroke: '#000',
                 'stroke-dasharray': '6 4', class: 'zero'}, chart);
    // Residue numbers: each chain's first, then round numbers that leave room for their label.
    const step = Math.max(1, niceStep(n, 10));
    const labelled = [];
    const room = (px) => labelled.every((other) => Math.abs(other - px) >= 34);
    const tick = (i, bold) => {
      const px = x(i);
      svg('line', {x1: px, x2: px, y1: plotBottom, y2: plotBottom + 5, stroke: '#444'}, chart);
      svg('text', {x: px, y: plotBottom + 18, 'text-anchor': 'middle', 'font-size': 11,
                   'font-weight': bold ? 600 : 400, class: 'residue-tick'}, chart,
          (bold && chainStarts.length > 1 ? r.chain[i] : '') + r.number[i] + r.insertion[i].trim());
      labelled.push(px);
    };
    for (const start of chainStarts) tick(start, true);
    for (let i = 0; i < n; ++i)
      if (r.number[i] % step === 0 && r.insertion[i] === ' ' && room(x(i))) tick(i, false);
    svg('text', {x: (left + plotRight) / 2, y: plotBottom + 46, 'text-anchor': 'middle',
                 'font-size': 12}, chart, 'Residue number');
    // Each residue's energy, then the window mean, one line per unbroken segment.
    const lines = (values, colour, strokeWidth, cls) => {
      let points = [];
      const flush = () => {
        if (points.length)
          svg('polyline', {points: points.join(' '), fill: 'none', stroke: colour,
                           'stroke-width': strokeWidth, 'stroke-linejoin': 'round', class: cls}, chart);
        points = [];
      };
      for (let i = 0; i < n; ++i) {
        if (r.breakBefore[i]) flush();
        points.push(x(i).toFixed(2) + ',' + y(values[i]).toFixed(2));
      }
      flush();
    };
    lines(r.energy, '#a0a0a0', 1, 'energy');
    lines(r.window, '#1f5fbf', 2.5, 'window');
    // Predicted (and, against a native, true) lDDT on a fixed 0–1 axis at the right.
    const yq = (v) => plotBottom - Math.max(0, Math.min(1, v)) * (plotBottom - top);
    const qualityLine = (values, colour, cls, dash) => {
      let points = [];
      const flush = () => {
        if (points.length)
          svg('polyline', {points: points.join(' '), fill: 'none', stroke: colour, 'stroke-width': 1.8,
                           'stroke-dasharray': dash, class: cls}, chart);
        points = [];
      };
      for (let i = 0; i < n; ++i) {
        if (r.breakBefore[i] || values[i] === null) flush();
        if (values[i] !== null) points.push(x(i).toFixed(2) + ',' + yq(values[i]).toFixed(2));
      }
      flush();
    };
    const hasQuality = data.quality.available;
    if (hasQuality || r.lddt) {
      for (const v of [0, 0.5, 1]) {
        svg('line', {x1: plotRight, x2: plotRight + 4, y1: yq(v), y2: yq(v), stroke: '#888'}, chart);
        svg('text', {x: plotRight + 7, y: yq(v) + 4, 'font-size': 11}, chart, v.toFixed(1));
      }
      svg('text', {transform: 'translate(' + (width - 12) + ' ' + (top + plotBottom) / 2 + ') rotate(90)',
                   'text-anchor': 'middle', 'font-size': 12}, chart, 'lDDT');
    }
    if (hasQuality) qualityLine(r.quality, '#d9480f', 'quality', '');
    if (r.lddt) qualityLine(r.lddt, '#2b8a3e', 'true-lddt', '5 3');
    // Key.
    const key = svg('g', {'font-size': 11}, chart);
    const keyY = plotBottom + 28;
    svg('line', {x1: left, x2: left + 18, y1: keyY, y2: keyY, stroke: '#a0a0a0'}, key);
    svg('text', {x: left + 22, y: keyY + 4}, key, 'each residue');
    svg('line', {x1: left + 110, x2: left + 128, y1: keyY, y2: keyY, stroke: '#1f5fbf',
                 'stroke-width': 2.5}, key);
    svg('text', {x: left + 132, y: keyY + 4}, key, 'mean over ' + data.window + ' residues');
    svg('rect', {x: left + 270, y: keyY - 5, width: 14, height: 10, fill: '#e8443a',
                 'fill-opacity': 0.3}, key);
    svg('text', {x: left + 288, y: keyY + 4}, key,
        model.stretchKind === 'quality' ? 'likely wrong' : 'worst stretches');
    if (data.quality.available) {
      svg('line', {x1: left + 370, x2: left + 388, y1: keyY, y2: keyY, stroke: '#d9480f',
                   'stroke-width': 1.8}, key);
      svg('text', {x: left + 392, y: keyY + 4}, key, 'predicted lDDT');
    }
    if (r.lddt) {
      svg('line', {x1: left + 490, x2: left + 508, y1: keyY, y2: keyY, stroke: '#2b8a3e',
                   'stroke-width': 1.8, 'stroke-dasharray': '5 3'}, key);
      svg('text', {x: left + 512, y: keyY + 4}, key, 'true lDDT');
    }
    // The vertical lines: where chains meet, and where a chain breaks (a gap in the backbone or
    // the numbering), which is also where stretches and windows stop.
    const breakKeyY = plotBottom + 64;
    svg('line', {x1: plotRight - 262, x2: plotRight - 262, y1: breakKeyY - 6, y2: breakKeyY + 6,
                 stroke: '#444', class: 'key-chain-boundary'}, key);
    svg('text', {x: plotRight - 256, y: breakKeyY + 4}, key, 'new chain');
    svg('line', {x1: plotRight - 180, x2: plotRight - 180, y1: breakKeyY - 6, y2: breakKeyY + 6,
                 stroke: '#777', 'stroke-dasharray': '2 3', class: 'key-gap'}, key);
    svg('text', {x: plotRight - 174, y: breakKeyY + 4}, key, 'break in the chain');
    svg('line', {x1: plotRight - 70, x2: plotRight - 52, y1: breakKeyY, y2: breakKeyY,
                 stroke: '#000', 'stroke-dasharray': '6 4'}, key);
    svg('text', {x: plotRight - 48, y: breakKeyY + 4}, key, 'zero');
    // Pointer: a cursor line and the residue's name; the 3D view follows.
    const cursor = svg('line', {y1: top, y2: plotBottom, stroke: '#f2a900', 'stroke-width': 2,
                                visibility: 'hidden'}, chart);
    const area = svg('rect', {x: left, y: top, width: plotRight - left, height: plotBottom - top,
                              fill: 'transparent', class: 'hover-area'}, chart);
    const indexAt = (event) => {
      const box = chart.getBoundingClientRect();
      const px = (event.clientX - box.left) / box.width * width;
      return Math.max(0, Math.min(n - 1, Math.round((px - left) / (plotRight - left) * (n - 1))));
    };
    const mark = (i) => {
      cursor.setAttribute('x1', x(i));
      cursor.setAttribute('x2', x(i));
      cursor.setAttribute('visibility', 'visible');
    };
    area.addEventListener('mousemove', (event) => {
      const i = indexAt(event);
      mark(i);
      showTooltip(residueLabel(model, i) + ': ' + number(r.energy[i], 2) + ' (mean ' +
                  number(r.window[i], 2) + ')' +
                  (data.quality.available ? ', predicted lDDT ' + number(r.quality[i], 2) : '') +
                  (r.lddt ? ', true lDDT ' + number(r.lddt[i], 2) : ''),
                  event.clientX, event.clientY);
      showModel(m);
      highlight(m, i, i, false);
    });
    area.addEventListener('mouseleave', () => {
      cursor.setAttribute('visibility', 'hidden');
      hideTooltip();
      highlight(m, -1, -1, false);
    });
    area.addEventListener('click', (event) => highlight(m, indexAt(event), indexAt(event), true));
    drawn.push('profile');
    return {mark, hide: () => cursor.setAttribute('visibility', 'hidden')};
  }

  // ---- 3D view ----
  let viewer = null;
  let shown = -1;
  let atomsByResidue = [];
  let highlightShapes = [];
  const focusRadius = 12;  // Å around the residues a table row shows
  const viewerNode = document.getElementById('viewer');

  function drawLegend() {
    const node = document.getElementById('legend');
    node.textContent = '';
    const legend = svg('svg', {width: 442, height: 46, viewBox: '0 0 442 46'}, node);
    if (colourMode === 'quality' || colourMode === 'lddt') {
      qualityBands.forEach(([, colour, name], b) => {
        svg('rect', {x: 10 + b * 108, y: 4, width: 14, height: 14, fill: colour, stroke: '#888'},
            legend);
        svg('text', {x: 28 + b * 108, y: 15, 'font-size': 11}, legend, name);
      });
      svg('text', {x: 221, y: 36, 'font-size': 11, 'text-anchor': 'middle', fill: '#5b6475'},
          legend, colourMode === 'lddt'
              ? 'true lDDT per residue against ' + data.native + ' (grey: not in it)'
              : 'predicted lDDT per residue: very high, confident, low, very low');
      return;
    }
    const gradient = svg('linearGradient', {id: 'energy-gradient'}, svg('defs', {}, legend));
    const limits = data.colourLimits;
    for (let s = 0; s <= 10; ++s) {
      const t = s / 5 - 1;
      svg('stop', {offset: (s * 10) + '%',
                   'stop-color': colourOf(t * (t < 0 ? limits.favourable : limits.unfavourable))},
          gradient);
    }
    svg('rect', {x: 10, y: 4, width: 422, height: 14, fill: 'url(#energy-gradient)', stroke: '#888'},
        legend);
    svg('text', {x: 10, y: 32, 'font-size': 11}, legend, '≤ ' + number(-limits.favourable, 2));
    svg('text', {x: 221, y: 32, 'font-size': 11, 'text-anchor': 'middle'}, legend, '0');
    svg('text', {x: 432, y: 32, 'font-size': 11, 'text-anchor': 'end'}, legend,
        '≥ ' + number(limits.unfavourable, 2));
    svg('text', {x: 221, y: 44, 'font-size': 11, 'text-anchor': 'middle', fill: '#5b6475'}, legend,
        'energy per residue (score units): blue favourable, red unfavourable');
  }

  // A note over the 3D view, for what it cannot draw.
  function viewerNote(text) {
    let note = document.getElementById('viewer-note');
    if (!note) note = make('p', {id: 'viewer-note', class: 'note viewer-note'}, viewerNode);
    note.textContent = text;
    note.hidden = !text;
  }

  function showModel(m) {
    if (!viewer || m === shown) return;
    shown = m;
    const model = data.models[m];
    viewer.removeAllModels();
    viewer.removeAllShapes();
    viewer.removeAllLabels();
    highlightShapes = [];
    const added = viewer.addModel(model.pdb, 'pdb');
    // The page's own copy of the coordinates carries each residue's position in the B-factor
    // column, which is how an atom finds its residue whatever its chain, number or insertion code.
    const colourAtom = (atom) => residueColour(model, Math.round(atom.b));
    atomsByResidue = [];
    for (const atom of added.selectedAtoms({})) {
      const i = Math.round(atom.b);
      if (i < 0) continue;
      if (!atomsByResidue[i]) atomsByResidue[i] = [];
      atomsByResidue[i].push(atom);
    }
    // A cartoon needs each residue's N, C-alpha and C; without them (a C-alpha trace) the
    // residues are drawn as spheres, and the view says why.
    const backbone = atomsByResidue.filter((atoms) => ['N', 'CA', 'C'].every(
        (name) => atoms.some((a) => a.atom === name))).length;
    if (!Object.keys(atomsByResidue).length) {
      viewerNote('This model has no atoms the 3D view can draw.');
    } else if (backbone === 0) {
      viewer.setStyle({}, {sphere: {radius: 1.6, colorfunc: colourAtom}});
      viewerNote('No backbone for a cartoon: each residue drawn as spheres.');
    } else {
      viewer.setStyle({}, {cartoon: {colorfunc: colourAtom}});
      viewerNote('');
    }
    viewer.setStyle({hetflag: true}, {stick: {radius: 0.15, colorscheme: 'grayCarbon'}});
    // The colour each residue is drawn in, for whoever checks the page without looking at it.
    viewerNode.dataset.colours = model.residues.energy.map((_, i) => residueColour(model, i)).join(' ');
    viewerNode.dataset.colourMode = colourMode;
    viewer.setHoverable({}, true, (atom, _viewer, event) => {
      const i = Math.round(atom.b);
      if (!(i in atomsByResidue) || atom.hetflag) return;
      listeners[m].mark(i);
      showTooltip(residueLabel(model, i) + ': ' + number(model.residues.energy[i], 2),
                  event.clientX || 0, event.clientY || 0);
    }, () => {
      listeners[m].hide();
      hideTooltip();
    });
    viewer.setClickable({}, true, (atom) => {
      const i = Math.round(atom.b);
      if (i in atomsByResidue) {
        listeners[m].mark(i);
        document.getElementById('model-' + model.model).scrollIntoView({block: 'nearest'});
      }
    });
    viewer.zoomTo();
    viewer.render();
    const select = document.getElementById('model-select');
    if (select.value !== String(m)) select.value = String(m);
  }

  // Residues first..last of model m shown in 3D (a translucent sphere on each C-alpha); a click
  // also turns the view to them. first < 0 clears.
  function highlight(m, first, last, focus) {
    if (!viewer || m !== shown) return;
    for (const shape of highlightShapes) viewer.removeShape(shape);
    highlightShapes = [];
    if (first >= 0) {
      const centres = [];
      for (let i = first; i <= last; ++i) {
        const atoms = atomsByResidue[i] || [];
        const ca = atoms.find((a) => a.atom === 'CA') || atoms[0];
        if (!ca) continue;
        centres.push(ca);
        highlightShapes.push(viewer.addSphere({center: {x: ca.x, y: ca.y, z: ca.z}, radius: 1.9,
                                               color: '#f2a900', opacity: 0.75}));
      }
      // A click turns the view to the residues and what surrounds them, not to one residue.
      if (focus && centres.length) {
        const near = (atom) => centres.some((c) => (atom.x - c.x) ** 2 + (atom.y - c.y) ** 2 +
                                                   (atom.z - c.z) ** 2 <= focusRadius ** 2);
        viewer.zoomTo({predicate: near}, 300);
      }
    }
    viewer.render();
  }

  try {
    if (typeof $3Dmol === 'undefined') throw new Error('the 3D viewer is missing from the page');
    viewer = $3Dmol.createViewer(viewerNode, {backgroundColor: 'white', antialias: true});
    const select = document.getElementById('model-select');
    data.models.forEach((model, m) => make('option', {value: m}, select, String(model.model)));
    if (data.models.length > 1) document.getElementById('model-choice').hidden = false;
    select.addEventListener('change', () => showModel(Number(select.value)));
    const colourSelect = document.getElementById('colour-select');
    colourSelect.value = colourMode;
    if (!data.native) colourSelect.querySelector('option[value="lddt"]').remove();
    if (!data.quality.available) {
      colourSelect.querySelector('option[value="quality"]').disabled = true;
      const note = document.getElementById('quality-note');
      note.textContent = data.quality.note;
      note.hidden = false;
    }
    colourSelect.addEventListener('change', () => {
      colourMode = colourSelect.value;
      const m = shown;
      shown = -1;
      showModel(m);
      drawLegend();
    });
    showModel(0);
    drawLegend();
    drawn.push('viewer');
  } catch (error) {
    make('p', {class: 'note'}, viewerNode, 'The 3D view could not start here: ' + error.message);
    console.error(error);
  }
  // What was drawn, for whoever checks the page without looking at it.
  document.body.dataset.drawn = drawn.join(' ');
  const box = viewerNode.getBoundingClientRect();
  document.body.dataset.viewerBox = [box.left, box.top, box.width, box.height].map(Math.round).join(' ');
})();
