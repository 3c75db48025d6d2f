// The app window's page: shows what the program holds and sends the user's commands.
// It runs in the system HTML control as well as in current browsers, so it keeps to ES5 and to
// what Internet Explorer 11 offers. The program pushes nothing: the page reads /api/state and
// /api/history again after every command and every few seconds.
(function () {
  'use strict';

  var POLL_MS = 4000;
  var FAST_POLL_MS = 1000;
  var WAIT_FOR_CHANGE_MS = 30000;
  var PENDING_MS = 10000;
  // Reads are quick; a command may wait on the vendor's site ("check_update") for a while.
  var READ_TIMEOUT_MS = 8000;
  var COMMAND_TIMEOUT_MS = 60000;
  var HOURS = [1, 2, 3, 4, 8, 12, 24];
  var MODES = [
    { id: 'mix', label: 'Mixed' },
    { id: 'still', label: 'Still' },
    { id: 'moving', label: 'Moving' }
  ];
  var STAR =
    '<svg class="star" viewBox="0 0 24 24" focusable="false" aria-hidden="true">' +
    '<path d="M12 2.8l2.8 5.8 6.3.9-4.6 4.4 1.1 6.3L12 17.2l-5.6 3 1.1-6.3-4.6-4.4 6.3-.9z"/>' +
    '</svg>';

  var token = document.querySelector('meta[name="lumivane-token"]').getAttribute('content');

  var state = null;
  var wallpapers = [];
  var favoritesOnly = false;
  var reachable = true;
  var pollTimer = null;
  var readGeneration = 0;
  // A wallpaper change asked for: the id it replaces and until when to look for it quickly.
  var changing = null;
  // Settings sent but not yet taken up by the program: key -> {value, until}.
  var pending = {};
  var historyKey = '';
  var looksKey = '';

  function byId(id) {
    return document.getElementById(id);
  }

  function hasClass(el, name) {
    return (' ' + el.className + ' ').indexOf(' ' + name + ' ') >= 0;
  }

  function setClass(el, name, on) {
    if (on === hasClass(el, name)) {
      return;
    }
    if (on) {
      el.className = el.className ? el.className + ' ' + name : name;
    } else {
      el.className = (' ' + el.className + ' ').replace(' ' + name + ' ', ' ').replace(/^\s+|\s+$/g, '');
    }
  }

  function setText(el, text) {
    if (el.textContent !== text) {
      el.textContent = text;
    }
  }

  function show(el, on) {
    if (on) {
      el.removeAttribute('hidden');
    } else {
      el.setAttribute('hidden', '');
    }
  }

  function now() {
    return new Date().getTime();
  }

  function thumbUrl(id) {
    return '/thumb/' + encodeURIComponent(id) + '.jpg?t=' + encodeURIComponent(token);
  }

  // --- talking to the program ---------------------------------------------------------------

  function request(method, path, body, timeout, done) {
    var xhr = new XMLHttpRequest();
    var finished = false;
    function finish(ok, value) {
      if (!finished) {
        finished = true;
        done(ok, value);
      }
    }
    xhr.open(method, path, true);
    xhr.timeout = timeout;
    xhr.setRequestHeader('X-Token', token);
    if (body !== null) {
      xhr.setRequestHeader('Content-Type', 'application/json');
    }
    xhr.onreadystatechange = function () {
      var value;
      if (xhr.readyState !== 4) {
        return;
      }
      if (xhr.status !== 200) {
        finish(false, null);
        return;
      }
      try {
        value = JSON.parse(xhr.responseText);
      } catch (e) {
        finish(false, null);
        return;
      }
      finish(true, value);
    };
    xhr.ontimeout = function () {
      finish(false, null);
    };
    xhr.onerror = function () {
      finish(false, null);
    };
    try {
      xhr.send(body === null ? null : JSON.stringify(body));
    } catch (e) {
      finish(false, null);
    }
  }

  function setReachable(on) {
    if (reachable === on) {
      return;
    }
    reachable = on;
    show(byId('offline'), !on);
    setClass(document.body, 'is-offline', !on);
    if (!on && changing) {
      changing = null;
      setText(byId('now-status'), '');
      setClass(byId('now-picture'), 'is-changing', false);
    }
  }

  // Reads the state and the history together and shows them once both have come. A read that a
  // newer one has overtaken (after a command, or a switch to the favourites) is dropped.
  function refresh() {
    var generation = readGeneration + 1;
    var got = 0;
    var failed = false;
    var newState = null;
    var newHistory = null;
    var historyPath = favoritesOnly ? '/api/history?fav=1' : '/api/history';
    readGeneration = generation;
    function one(ok) {
      failed = failed || !ok;
      got += 1;
      if (got < 2 || generation !== readGeneration) {
        return;
      }
      setReachable(!failed);
      if (!failed) {
        state = newState;
        wallpapers = newHistory;
        render();
      }
      schedule();
    }
    request('GET', '/api/state', null, READ_TIMEOUT_MS, function (ok, value) {
      newState = value;
      one(ok && value !== null && typeof value === 'object');
    });
    request('GET', historyPath, null, READ_TIMEOUT_MS, function (ok, value) {
      newHistory = value;
      one(ok && value instanceof Array);
    });
  }

  function schedule() {
    var wait = POLL_MS;
    if (changing && now() < changing.until && reachable) {
      wait = FAST_POLL_MS;
    }
    if (pollTimer !== null) {
      window.clearTimeout(pollTimer);
    }
    pollTimer = window.setTimeout(function () {
      pollTimer = null;
      refresh();
    }, wait);
  }

  // Sends a command, then reads the state and the history again; that read tells whether the
  // program can be reached.
  function command(name, body, done) {
    request('POST', '/api/' + name, body, COMMAND_TIMEOUT_MS, function (ok, reply) {
      if (done) {
        done(ok, reply);
      }
      refresh();
    });
  }

  // --- what the page shows --------------------------------------------------------------------

  function pad(n) {
    return n < 10 ? '0' + n : String(n);
  }

  // The system control puts direction marks around the parts of a local date or time.
  function plain(text) {
    return text.replace(/[\u200e\u200f]/g, '');
  }

  function clock(date) {
    try {
      return plain(date.toLocaleTimeString([], { hour: 'numeric', minute: '2-digit' }));
    } catch (e) {
      return pad(date.getHours()) + ':' + pad(date.getMinutes());
    }
  }

  function calendarDay(date, today) {
    var options = { month: 'short', day: 'numeric' };
    if (date.getFullYear() !== today.getFullYear()) {
      options.year = 'numeric';
    }
    try {
      return plain(date.toLocaleDateString([], options));
    } catch (e) {
      return date.getFullYear() + '-' + pad(date.getMonth() + 1) + '-' + pad(date.getDate());
    }
  }

  // How many days `date` lies after `today`, by the calendar: -1 for yesterday, 1 for tomorrow.
  function daysFrom(today, date) {
    var a = new Date(today.getFullYear(), today.getMonth(), today.getDate());
    var b = new Date(date.getFullYear(), date.getMonth(), date.getDate());
    return Math.round((b.getTime() - a.getTime()) / 86400000);
  }

  // "Today, 9:27 AM", "Yesterday, 8:05 PM", "Dec 15, 7:05 PM".
  function whenText(date, today) {
    var days = daysFrom(today, date);
    var name = days === 0 ? 'Today' : days === -1 ? 'Yesterday' : calendarDay(date, today);
    return name + ', ' + clock(date);
  }

  function untilText(seconds) {
    var minutes = Math.ceil(seconds / 60);
    var hours = Math.floor(minutes / 60);
    if (seconds <= 0) {
      return 'Next wallpaper any moment now';
    }
    if (minutes < 60) {
      return 'Next wallpaper in ' + minutes + (minutes === 1 ? ' minute' : ' minutes');
    }
    minutes -= hours * 60;
    return 'Next wallpaper in ' + hours + ' h' + (minutes ? ' ' + minutes + ' min' : '');
  }

  // "Next wallpaper in 3 h 8 min, at 9:27 AM"; "..., tomorrow at 1:10 AM".
  function nextText(nextAt) {
    var at = new Date(nextAt * 1000);
    var today = new Date();
    var days = daysFrom(today, at);
    var when = days === 0 ? 'at ' : days === 1 ? 'tomorrow at ' : 'on ' + calendarDay(at, today) + ' at ';
    if (nextAt * 1000 <= now()) {
      return untilText(0);
    }
    return untilText(nextAt - now() / 1000) + ', ' + when + clock(at);
  }

  function lookLabel(item) {
    return item.label || item.family || 'Unknown look';
  }

  // A setting as the program holds it; the looks as the list of those that are on.
  function held(key) {
    var out = [];
    var i;
    if (key !== 'styles') {
      return state[key];
    }
    for (i = 0; i < state.styles.length; i += 1) {
      if (state.styles[i].on) {
        out.push(state.styles[i].id);
      }
    }
    return out;
  }

  // A setting as the page shows it: what was just sent, until the program has taken it up.
  function setting(key) {
    var p = pending[key];
    if (p) {
      if (now() < p.until && String(p.value) !== String(held(key))) {
        return p.value;
      }
      delete pending[key];
    }
    return held(key);
  }

  function render() {
    renderNow();
    renderHistory();
    renderSettings();
    renderAbout();
  }

  function renderNow() {
    var picture = byId('now-picture');
    var id = state.current_id;
    var hasScene = state.family !== null && state.family !== undefined;
    var fav = byId('now-fav');
    var status = byId('now-status');
    if (picture.getAttribute('data-id') !== String(id)) {
      picture.setAttribute('data-id', String(id));
      picture.style.backgroundImage = id ? 'url("' + thumbUrl(id) + '")' : '';
      show(byId('now-empty'), !id);
      if (id) {
        tintAmbient(thumbUrl(id));
      }
    }
    setText(byId('now-look'), hasScene ? state.family_label || state.family : 'No wallpaper yet');
    show(byId('now-kind'), hasScene);
    setText(byId('now-kind-text'), state.moving ? 'Moving' : 'Still');
    setClass(byId('now-kind'), 'is-moving', !!state.moving);
    setText(byId('now-next'), nextText(state.next_at));
    show(fav, !!id);
    fav.setAttribute('aria-pressed', state.current_fav ? 'true' : 'false');
    setText(byId('now-fav-text'), state.current_fav ? 'Favorite' : 'Add to favorites');

    if (changing && (String(id) !== changing.from || now() >= changing.until)) {
      changing = null;
    }
    setText(status, changing ? 'Making your new wallpaper\u2026' : '');
    setClass(byId('now-picture'), 'is-changing', !!changing);
  }

  function renderHistory() {
    var grid = byId('grid');
    var empty = byId('grid-empty');
    // The day is part of the key, so that "Today" becomes "Yesterday" at midnight.
    var key = favoritesOnly + '|' + state.current_id + '|' + new Date().toDateString() + '|';
    var focused = document.activeElement;
    var focusId = focused && focused.getAttribute ? focused.getAttribute('data-id') : null;
    var focusRole = focusId ? focused.className : '';
    var i;
    for (i = 0; i < wallpapers.length; i += 1) {
      key += wallpapers[i].id + (wallpapers[i].favorite ? '*' : '') + ',';
    }
    if (key === historyKey) {
      return;
    }
    historyKey = key;
    grid.innerHTML = '';
    for (i = 0; i < wallpapers.length; i += 1) {
      grid.appendChild(historyItem(wallpapers[i], new Date()));
    }
    setText(empty, favoritesOnly
      ? 'No favorites yet. Mark a wallpaper with its star to keep it here.'
      : 'Your wallpapers will gather here.');
    show(empty, wallpapers.length === 0);
    show(byId('history-hint'), wallpapers.length > 0);
    if (focusId) {
      restoreFocus(grid, focusId, focusRole);
    }
  }

  function restoreFocus(grid, id, className) {
    var buttons = grid.getElementsByTagName('button');
    var i;
    for (i = 0; i < buttons.length; i += 1) {
      if (buttons[i].getAttribute('data-id') === id && buttons[i].className === className) {
        buttons[i].focus();
        return;
      }
    }
  }

  function historyItem(item, today) {
    var li = document.createElement('li');
    var pick = document.createElement('button');
    var star = document.createElement('button');
    var when = whenText(new Date(item.created * 1000), today);
    var label = lookLabel(item);
    var current = item.id === state.current_id;
    li.className = 'tile' + (current ? ' is-current' : '');

    pick.type = 'button';
    pick.className = 'tile-pick';
    pick.setAttribute('data-id', item.id);
    pick.setAttribute('title', current ? 'On your desktop now; choose it to start it afresh' : 'Make this the wallpaper again');
    pick.setAttribute('aria-label', label + ', ' + (item.moving ? 'moving' : 'still') + ', ' + when +
      (current ? ', on your desktop now' : '') + '. Make this the wallpaper again');
    pick.innerHTML =
      '<span class="tile-picture"></span>' +
      '<span class="tile-caption"><span class="tile-look"></span><span class="tile-when"></span></span>';
    pick.firstChild.style.backgroundImage = 'url("' + thumbUrl(item.id) + '")';
    pick.lastChild.firstChild.textContent = label;
    pick.lastChild.lastChild.textContent = when;
    if (item.moving) {
      pick.firstChild.innerHTML = '<span class="tile-badge">Moving</span>';
    }
    if (current) {
      pick.firstChild.innerHTML += '<span class="tile-now">Now</span>';
    }
    pick.onclick = function () {
      applyWallpaper(item.id);
    };

    star.type = 'button';
    star.className = 'tile-star';
    star.setAttribute('data-id', item.id);
    star.setAttribute('aria-pressed', item.favorite ? 'true' : 'false');
    star.setAttribute('aria-label', 'Favorite: ' + label + ', ' + when);
    star.setAttribute('title', item.favorite ? 'Remove from favorites' : 'Add to favorites');
    star.innerHTML = STAR;
    star.onclick = function () {
      favorite(item.id, !item.favorite);
    };

    li.appendChild(pick);
    li.appendChild(star);
    return li;
  }

  function renderSettings() {
    var styles = state.styles;
    var key = '';
    var i;
    var box;
    var looks = setting('styles');
    for (i = 0; i < styles.length; i += 1) {
      key += styles[i].id + '|' + styles[i].label + '|' + styles[i].desc + ';';
    }
    if (key !== looksKey) {
      looksKey = key;
      buildLooks(styles);
    }
    for (i = 0; i < styles.length; i += 1) {
      box = byId('look-' + styles[i].id);
      box.checked = looks.indexOf(styles[i].id) >= 0;
    }
    checkRadios('hours', String(setting('hours')));
    checkRadios('mode', String(setting('mode')));
    byId('pause-covered').checked = !!setting('pause_covered');
    byId('autostart').checked = !!setting('autostart');
  }

  function buildLooks(styles) {
    var box = byId('looks');
    var i;
    box.innerHTML = '';
    for (i = 0; i < styles.length; i += 1) {
      box.appendChild(lookRow(styles[i]));
    }
  }

  function lookRow(style) {
    var row = document.createElement('label');
    var input = document.createElement('input');
    row.className = 'row look';
    row.innerHTML =
      '<span class="swatch swatch-' + style.id.replace(/[^a-z0-9_-]/gi, '') + '" aria-hidden="true"></span>' +
      '<span class="row-text"><span class="row-label"></span><span class="row-desc"></span></span>';
    row.childNodes[1].firstChild.textContent = style.label;
    row.childNodes[1].lastChild.textContent = style.desc;
    input.type = 'checkbox';
    input.className = 'switch-input';
    input.id = 'look-' + style.id;
    input.onchange = function () {
      toggleLook(style.id, input);
    };
    row.appendChild(input);
    row.appendChild(switchKnob());
    return row;
  }

  function switchKnob() {
    var span = document.createElement('span');
    span.className = 'switch';
    span.setAttribute('aria-hidden', 'true');
    return span;
  }

  function buildSegments(name, items, onPick) {
    var box = byId(name);
    var i;
    for (i = 0; i < items.length; i += 1) {
      box.appendChild(segment(name, items[i], onPick));
    }
  }

  function segment(name, item, onPick) {
    var label = document.createElement('label');
    var input = document.createElement('input');
    var text = document.createElement('span');
    label.className = 'segment';
    input.type = 'radio';
    input.name = name;
    input.value = String(item.id);
    input.id = name + '-' + item.id;
    input.className = 'segment-input';
    text.className = 'segment-text';
    text.textContent = item.label;
    if (item.title) {
      label.setAttribute('title', item.title);
    }
    input.onchange = function () {
      onPick(item.id);
    };
    label.appendChild(input);
    label.appendChild(text);
    return label;
  }

  function checkRadios(name, value) {
    var inputs = byId(name).getElementsByTagName('input');
    var i;
    for (i = 0; i < inputs.length; i += 1) {
      inputs[i].checked = inputs[i].value === value;
    }
  }

  function renderAbout() {
    var update = state.update;
    setText(byId('version'), String(state.version || ''));
    show(byId('update'), update !== null && update !== undefined && update !== '');
    setText(byId('update-version'), update === null || update === undefined ? '' : String(update));
  }

  // A soft wash of the wallpaper's own colours behind the page: the thumbnail drawn into a
  // canvas of a few pixels, which the browser then stretches smoothly over the window.
  function tintAmbient(url) {
    var canvas = byId('ambient');
    var image = new Image();
    if (!canvas.getContext) {
      return;
    }
    image.onload = function () {
      var context = canvas.getContext('2d');
      context.clearRect(0, 0, canvas.width, canvas.height);
      context.drawImage(image, 0, 0, canvas.width, canvas.height);
      setClass(canvas, 'is-lit', true);
    };
    image.src = url;
  }

  // --- what the user does -------------------------------------------------------------------

  function waitForChange() {
    changing = { from: String(state ? state.current_id : null), until: now() + WAIT_FOR_CHANGE_MS };
    setText(byId('now-status'), 'Making your new wallpaper\u2026');
    setClass(byId('now-picture'), 'is-changing', true);
  }

  function applyWallpaper(id) {
    waitForChange();
    command('apply', { id: id });
  }

  function favorite(id, on) {
    var i;
    for (i = 0; i < wallpapers.length; i += 1) {
      if (wallpapers[i].id === id) {
        wallpapers[i].favorite = on;
      }
    }
    if (state && id === state.current_id) {
      state.current_fav = on;
    }
    if (state) {
      render();
    }
    command('favorite', { id: id, on: on });
  }

  function changeSetting(key, value) {
    var body = {};
    body[key] = value;
    pending[key] = { value: value, until: now() + PENDING_MS };
    if (state) {
      renderSettings();
    }
    command('settings', body);
  }

  function toggleLook(id, input) {
    var looks = setting('styles').slice();
    var at = looks.indexOf(id);
    var hint = byId('looks-hint');
    if (input.checked && at < 0) {
      looks.push(id);
    } else if (!input.checked && at >= 0) {
      if (looks.length === 1) {
        input.checked = true;
        setText(hint, 'Keep at least one look on.');
        return;
      }
      looks.splice(at, 1);
    }
    setText(hint, '');
    changeSetting('styles', orderLikeState(looks));
  }

  function orderLikeState(looks) {
    var out = [];
    var i;
    for (i = 0; i < state.styles.length; i += 1) {
      if (looks.indexOf(state.styles[i].id) >= 0) {
        out.push(state.styles[i].id);
      }
    }
    return out;
  }

  function showFavorites(on) {
    favoritesOnly = on;
    byId('show-all').setAttribute('aria-pressed', on ? 'false' : 'true');
    byId('show-favs').setAttribute('aria-pressed', on ? 'true' : 'false');
    refresh();
  }

  function checkForUpdate() {
    var button = byId('check-update');
    var result = byId('check-result');
    button.disabled = true;
    setText(result, 'Checking\u2026');
    command('check_update', null, function (ok, reply) {
      button.disabled = false;
      if (!ok) {
        setText(result, 'Couldn\'t check just now.');
      } else if (reply && reply.update) {
        setText(result, '');
      } else {
        setText(result, 'No newer version found.');
      }
    });
  }

  function start() {
    var hourItems = [];
    var i;
    for (i = 0; i < HOURS.length; i += 1) {
      hourItems.push({
        id: HOURS[i],
        label: HOURS[i] + ' h',
        title: HOURS[i] === 1 ? 'Every hour' : 'Every ' + HOURS[i] + ' hours'
      });
    }
    buildSegments('hours', hourItems, function (hours) {
      changeSetting('hours', hours);
    });
    buildSegments('mode', MODES, function (mode) {
      changeSetting('mode', mode);
    });

    byId('next').onclick = function () {
      waitForChange();
      command('next', null);
    };
    byId('open-folder').onclick = function () {
      command('open_folder', null);
    };
    byId('now-fav').onclick = function () {
      if (state && state.current_id) {
        favorite(state.current_id, !state.current_fav);
      }
    };
    byId('show-all').onclick = function () {
      showFavorites(false);
    };
    byId('show-favs').onclick = function () {
      showFavorites(true);
    };
    byId('pause-covered').onchange = function () {
      changeSetting('pause_covered', this.checked);
    };
    byId('autostart').onchange = function () {
      changeSetting('autostart', this.checked);
    };
    byId('get-update').onclick = function () {
      command('get_update', null);
    };
    byId('check-update').onclick = checkForUpdate;

    // Focus rings are for the keyboard: shown from a key press until the next mouse press.
    document.addEventListener('keydown', function () {
      setClass(document.body, 'keys', true);
    }, true);
    document.addEventListener('mousedown', function () {
      setClass(document.body, 'keys', false);
    }, true);

    // The time to the next wallpaper counts down between reads.
    window.setInterval(function () {
      if (state) {
        setText(byId('now-next'), nextText(state.next_at));
      }
    }, 15000);
    refresh();
  }

  start();
})();
